import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The customer editor, shown inside the bottom sheet the customer list opens:
//   Navigator.openBottomSheet(addCustomerScreen, { customer: row })  // edit
//   Navigator.openBottomSheet(addCustomerScreen, {})                 // add
// (`row` is the customer as the list model gives it: id, hasId, name, email,
// phone, address.) Its content scrolls when taller than the sheet, and is
// padded at the bottom by the on-screen keyboard's height so the form stays
// above it. Fields are checked only when saving.
Flickable {
    id: screen
    objectName: "addCustomerScreen"

    // The customer to edit; empty to add one.
    property var customer: ({})
    readonly property alias formState: formState
    // Qt.inputMethod is a QInputMethod; Qt 6.4 describes it to qmllint as a plain QObject.
    readonly property real keyboardPadding: Qt.inputMethod.visible // qmllint disable type
                                            ? Qt.inputMethod.keyboardRectangle.height / Screen.devicePixelRatio
                                            : 0

    implicitHeight: form.implicitHeight + keyboardPadding
    height: parent ? parent.height : implicitHeight
    contentWidth: width
    contentHeight: form.implicitHeight + keyboardPadding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    AddCustomerScreenState {
        id: formState
        customer: screen.customer || ({})
        customerProvider: Registry.customerProvider
        onCloseRequested: Navigator.closeBottomSheet(true)
    }

    ColumnLayout {
        id: form
        width: screen.width
        spacing: 16

        RowLayout {
            Layout.fillWidth: true

            Label {
                objectName: "title"
                text: formState.isEditing ? "Edit Customer" : "Add New Customer"
                font.pixelSize: 22
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "closeButton"
                Accessible.onPressAction: if (enabled) clicked()
                contentItem: Icon { name: "close"; color: Material.foreground }
                Accessible.name: "Close"
                onClicked: Navigator.closeBottomSheet(undefined)
            }
        }

        FormTextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            label: "Name"
            leadingIcon: "person"
            text: formState.name
            errorText: formState.nameError
            errorColor: Theme.error
            accentColor: Theme.primary
            enterKeyType: Qt.EnterKeyNext
            onTextEdited: formState.name = text
            onAccepted: emailField.forceFieldFocus()
        }

        FormTextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            label: "Email (Optional)"
            leadingIcon: "email"
            text: formState.email
            errorText: formState.emailError
            errorColor: Theme.error
            accentColor: Theme.primary
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            enterKeyType: Qt.EnterKeyNext
            onTextEdited: formState.email = text
            onAccepted: phoneField.forceFieldFocus()
        }

        FormTextField {
            id: phoneField
            objectName: "phoneField"
            Layout.fillWidth: true
            label: "Phone (Optional)"
            leadingIcon: "phone"
            text: formState.phone
            accentColor: Theme.primary
            inputMethodHints: Qt.ImhDialableCharactersOnly
            enterKeyType: Qt.EnterKeyNext
            onTextEdited: formState.phone = text
            onAccepted: addressArea.forceActiveFocus()
        }

        // Up to two lines; the label sits on the top border like the others.
        Item {
            Layout.fillWidth: true
            implicitHeight: addressArea.implicitHeight + addressLabel.height / 2

            TextArea {
                id: addressArea
                objectName: "addressField"
                y: addressLabel.height / 2
                width: parent.width
                text: formState.address
                wrapMode: TextEdit.Wrap
                leftPadding: 48
                rightPadding: 16
                topPadding: 16
                bottomPadding: 16
                // Room for two lines: the text is kept to them by the height.
                implicitHeight: Math.max(56, Math.min(contentHeight, 2 * fontMetrics.lineSpacing)
                                         + topPadding + bottomPadding)
                selectByMouse: true
                clip: true
                Accessible.name: "Address (Optional)"
                // Tab moves on through the form rather than typing a tab.
                Keys.onTabPressed: function (event) {
                    addressArea.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onBacktabPressed: function (event) {
                    addressArea.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                }
                onTextChanged: formState.address = text

                FontMetrics {
                    id: fontMetrics
                    font: addressArea.font
                }

                background: Rectangle {
                    radius: 10
                    color: "transparent"
                    border.width: addressArea.activeFocus ? 2 : 1
                    border.color: addressArea.activeFocus ? Theme.primary : addressArea.Material.hintTextColor
                }

                Icon {
                    name: "location_on"
                    size: 24
                    color: Material.foreground
                    opacity: 0.7
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.top: parent.top
                    anchors.topMargin: 16
                }
            }

            Label {
                id: addressLabel
                text: "Address (Optional)"
                font.pixelSize: 12
                color: addressArea.activeFocus ? Theme.primary : Material.secondaryTextColor
                leftPadding: 4
                rightPadding: 4
                x: 12
                y: 0
                background: Rectangle { color: addressLabel.Material.backgroundColor }
            }
        }

        RaisedButton {
            id: saveButton
            objectName: "saveButton"
            Accessible.onPressAction: if (enabled) clicked()
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            enabled: !formState.isLoading
            highlighted: true
            Material.background: Theme.primary
            Material.foreground: Theme.white
            Accessible.name: formState.isEditing ? "Save Changes" : "Add Customer"
            onClicked: formState._saveCustomer()

            contentItem: RowLayout {
                spacing: 8
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    objectName: "saveProgress"
                    visible: formState.isLoading
                    running: visible
                    Material.accent: Theme.white
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    padding: 0
                }
                Icon {
                    objectName: "saveIcon"
                    visible: !formState.isLoading
                    name: formState.isEditing ? "save" : "add"
                    color: Theme.white
                    size: 20
                }
                Label {
                    objectName: "saveLabel"
                    text: formState.isEditing ? "Save Changes" : "Add Customer"
                    color: Theme.white
                    font.pixelSize: 16
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
            }
        }

        Label {
            objectName: "errorLine"
            visible: formState.errorMessage.length > 0
            text: formState.errorMessage
            color: Theme.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Item { Layout.preferredHeight: 8 }
    }
}
