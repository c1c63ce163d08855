pragma Singleton
import QtQuick
import QtQuick.Controls

// How screens move: one stack of screens without named routes.
//
//   Navigator.push(component or url, {properties})   a new screen on top
//   Navigator.replace(component or url, {properties}) the top screen swapped
//   Navigator.pop()                                   back one screen
//   Navigator.openDialog(component, {properties})     a Dialog/Popup component,
//       opened over the window, destroyed once closed; returns it
//   Navigator.openBottomSheet(component, {properties}) a modal sheet from the
//       bottom hosting one item of the component; returns the sheet, whose
//       finished(result) tells how it ended; the content ends it with
//       Navigator.closeBottomSheet(result)
//   Navigator.closeAll()                              drops every open dialog
//       and sheet at once (the session ended, or the stack was emptied):
//       they live over the window, not inside the screen that opened them,
//       and a modal one left behind would block every tap.
//
// MyApp hands in its StackView at start; a test may hand in its own.
QtObject {
    id: navigator

    property StackView stack: null
    readonly property int depth: stack ? stack.depth : 0
    property var _sheets: []
    property var _dialogs: []

    onDepthChanged: {
        if (depth === 0)
            closeAll()
    }

    function closeAll() {
        const open = _dialogs.concat(_sheets)
        _dialogs = []
        _sheets = []
        for (const popup of open)
            popup.destroy()
    }

    function _forget(list, popup) {
        const at = list.indexOf(popup)
        if (at >= 0)
            list.splice(at, 1)
    }

    function push(target, properties) {
        return stack.push(target, properties || {})
    }

    function replace(target, properties) {
        return stack.replace(target, properties || {})
    }

    // The bottom screen (the auth gate) is never popped.
    function pop() {
        if (stack && stack.depth > 1)
            return stack.pop()
        return null
    }

    function _host() {
        return stack ? stack.Overlay.overlay : null
    }

    function openDialog(component, properties) {
        const dialog = component.createObject(_host(), properties || {})
        if (!dialog) {
            console.warn("Navigator: could not open the dialog: " + component.errorString())
            return null
        }
        _dialogs.push(dialog)
        dialog.closed.connect(function () {
            navigator._forget(navigator._dialogs, dialog)
            dialog.destroy()
        })
        dialog.open()
        return dialog
    }

    function openBottomSheet(component, properties) {
        const sheetComponent = Qt.createComponent("qrc:/Kelmora/ui/app/BottomSheet.qml")
        const sheet = sheetComponent.createObject(_host(), {})
        const content = component.createObject(sheet.contentItemHost, properties || {})
        if (!content) {
            console.warn("Navigator: could not open the sheet: " + component.errorString())
            sheet.destroy()
            return null
        }
        content.width = Qt.binding(function () { return sheet.contentItemHost.width })
        _sheets.push(sheet)
        sheet.finished.connect(function () { navigator._forget(navigator._sheets, sheet) })
        sheet.open()
        return sheet
    }

    // Ends the top sheet with a result for whoever opened it.
    function closeBottomSheet(result) {
        if (_sheets.length > 0)
            _sheets[_sheets.length - 1].finish(result)
    }
}
