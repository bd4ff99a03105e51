/*
 * Keeps a per-thread flag raised while any NeverWait object lives; here() reads it for the calling
 * thread.
 */
#include "kalu_ui/never_wait.h"

namespace kalu_ui {
namespace {

thread_local bool never_wait_marked = false;

}  // namespace

NeverWait::NeverWait() : was_(never_wait_marked) { never_wait_marked = true; }

// Restoring the saved value, not clearing it, keeps an outer NeverWait's mark when a nested one
// ends.
NeverWait::~NeverWait() { never_wait_marked = was_; }

bool NeverWait::here() { return never_wait_marked; }

}  // namespace kalu_ui
