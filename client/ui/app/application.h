#pragma once

namespace kelmora {

// Starts the app: the UI toolkit, the theme and fonts, the root view. Returns
// the event loop's exit code.
int runApplication(int argc, char *argv[]);

} // namespace kelmora
