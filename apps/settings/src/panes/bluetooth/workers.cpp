#include "panes/bluetooth/workers.h"

#include <utility>

namespace settings::panes::bluetooth {

void pair_worker(PairSender sender, std::string path, SharedBluetoothBackend backend) {
  PairResult result = backend->pair(path);
  // A pane that has gone took its receiver along; the result is dropped.
  (void)sender.send(PairMessage{std::move(path), std::move(result)});
}

}  // namespace settings::panes::bluetooth
