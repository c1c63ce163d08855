import QtQuick
import QtQuick.Controls

// The navigation stack the screen tests push screens onto, without
// transitions: a click that lands while a push is still animating is swallowed
// by the busy StackView, which makes interaction tests flaky on a loaded machine.
StackView {
    pushEnter: Transition {}
    pushExit: Transition {}
    popEnter: Transition {}
    popExit: Transition {}
    replaceEnter: Transition {}
    replaceExit: Transition {}
}
