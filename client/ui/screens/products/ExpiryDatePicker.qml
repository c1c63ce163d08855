import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

// A date picker dialog: one month as a grid of days, previous and next month
// buttons, the days outside [firstDay, lastDay] not selectable. Days are
// "yyyy-MM-dd" texts. It opens on `openingMonth` with `initialDay` selected
// (none when empty); "OK" reports the selected day through picked(), and
// "Cancel" or a tap outside ends it with nothing.
Dialog {
    id: picker
    objectName: "expiryDatePicker"
    // Takes the keys while open: Escape closes it.
    focus: true

    property string firstDay
    property string lastDay
    property string initialDay
    property string openingMonth

    signal picked(int year, int month, int day)

    // yyyymmdd numbers compare like the dates they stand for.
    function keyOf(text) {
        const parts = text.split("-")
        return parts.length === 3 ? Number(parts[0]) * 10000 + Number(parts[1]) * 100 + Number(parts[2]) : 0
    }
    readonly property int firstKey: keyOf(firstDay)
    readonly property int lastKey: keyOf(lastDay)
    property int selectedKey: keyOf(initialDay)
    // The month shown (month 0-11, as MonthGrid counts).
    property int shownYear: Number(openingMonth.split("-")[0])
    property int shownMonth: Number(openingMonth.split("-")[1]) - 1
    readonly property int shownMonthKey: shownYear * 100 + shownMonth + 1
    readonly property bool canGoBack: shownMonthKey > Math.floor(firstKey / 100)
    readonly property bool canGoForward: shownMonthKey < Math.floor(lastKey / 100)

    function showMonth(step) {
        let month = shownMonth + step
        let year = shownYear
        if (month < 0) { month = 11; year -= 1 }
        if (month > 11) { month = 0; year += 1 }
        shownYear = year
        shownMonth = month
    }

    function selectedText() {
        if (selectedKey === 0)
            return "Select date"
        const y = Math.floor(selectedKey / 10000)
        const m = Math.floor(selectedKey / 100) % 100
        const d = selectedKey % 100
        return Qt.formatDate(new Date(y, m - 1, d), "ddd, MMM d, yyyy")
    }

    modal: true
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    padding: 16
    title: selectedText()

    // The ids below are inside the day delegate's own component, which
    // Qt 6.4's qmllint counts as part of this deferred item.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonthButton"
                enabled: picker.canGoBack
                contentItem: Icon { name: "chevron_left"; color: Material.foreground; opacity: parent.enabled ? 1 : 0.3 }
                Accessible.name: "Previous month"
                Accessible.onPressAction: clicked()
                onClicked: picker.showMonth(-1)
            }
            Label {
                objectName: "monthTitle"
                text: Qt.locale("en_US").standaloneMonthName(picker.shownMonth) + " " + picker.shownYear
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "nextMonthButton"
                enabled: picker.canGoForward
                contentItem: Icon { name: "chevron_right"; color: Material.foreground; opacity: parent.enabled ? 1 : 0.3 }
                Accessible.name: "Next month"
                Accessible.onPressAction: clicked()
                onClicked: picker.showMonth(1)
            }
        }

        DayOfWeekRow {
            // The calendar types' locale property has a type Qt 6.4 does not describe to qmllint.
            locale: Qt.locale("en_US") // qmllint disable type
            Layout.fillWidth: true
        }

        MonthGrid {
            objectName: "monthGrid"
            month: picker.shownMonth
            year: picker.shownYear
            // The calendar types' locale property has a type Qt 6.4 does not describe to qmllint.
            locale: Qt.locale("en_US") // qmllint disable type
            Layout.fillWidth: true
            Layout.preferredHeight: 6 * 40 + 5 * spacing

            delegate: AbstractButton {
                id: dayButton
                required property int day
                required property int month
                required property int year
                readonly property int key: year * 10000 + (month + 1) * 100 + day
                readonly property bool inMonth: month === picker.shownMonth // qmllint disable unqualified
                readonly property bool selectable: inMonth && key >= picker.firstKey && key <= picker.lastKey // qmllint disable unqualified
                readonly property bool selected: key === picker.selectedKey // qmllint disable unqualified

                objectName: "day_" + year + "_" + (month + 1) + "_" + day
                opacity: inMonth ? 1 : 0
                enabled: selectable
                implicitWidth: 40
                implicitHeight: 40
                onClicked: picker.selectedKey = key // qmllint disable unqualified
                // Only the days of the month shown are read out.
                Accessible.ignored: !inMonth
                Accessible.role: Accessible.Button
                Accessible.name: Qt.formatDate(new Date(year, month, day), "dddd d MMMM yyyy")
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: if (enabled) clicked()

                background: Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: dayButton.selected ? Material.primary : "transparent"
                }
                contentItem: Text {
                    text: dayButton.day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: dayButton.selected ? Theme.white : Material.foreground
                    opacity: dayButton.selectable ? 1 : 0.3
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "pickerCancelButton"
            text: "Cancel"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            // The role enum comes from a type Qt 6.4 does not describe to qmllint.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
        Button {
            objectName: "pickerOkButton"
            text: "OK"
            flat: true
            enabled: picker.selectedKey !== 0
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            // The role enum comes from a type Qt 6.4 does not describe to qmllint.
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
        }
    }

    onAccepted: {
        if (selectedKey !== 0)
            picked(Math.floor(selectedKey / 10000), Math.floor(selectedKey / 100) % 100, selectedKey % 100)
    }
}
