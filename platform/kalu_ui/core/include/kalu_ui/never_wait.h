#pragma once

// A thread that must never wait on another's work: the UI thread, whose
// frames draw the window and whose automation pump answers every client in
// turn. While one is marked, a reader that could wait (for the simulated
// device's lock held by a writer, a program, a slow file) answers from what
// it last read instead, so a loaded machine or a writer that stalls delays
// only the reading it did, never the window or another client's answer.
namespace kalu_ui {

class NeverWait {
 public:
  // Marks the calling thread for the scope's life (scopes nest).
  NeverWait();
  ~NeverWait();
  NeverWait(const NeverWait&) = delete;
  NeverWait& operator=(const NeverWait&) = delete;

  // Whether the calling thread is marked.
  static bool here();

 private:
  bool was_;
};

}  // namespace kalu_ui
