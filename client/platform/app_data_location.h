#pragma once

#include <QString>

namespace kelmora::platform {

// The folder where the app keeps its own files (the sale journal): private
// to the app, kept across restarts and updates. The platform's application
// data folder (~/.local/share/Kelmora/kelmora-pos on Linux, the app's
// internal files folder on Android, Application Support on iOS), or the
// folder named by KELMORA_DATA_DIR when that is set (tests, and several
// tills on one desktop). Made when missing; empty when it cannot be made.
QString appDataFolder();

} // namespace kelmora::platform
