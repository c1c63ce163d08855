import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The product editor, shown inside the bottom sheet the product list opens:
//   Navigator.openBottomSheet(addProductScreen, { product: p })  // edit
//   Navigator.openBottomSheet(addProductScreen, {})              // add
// Its content scrolls when taller than the sheet, and is padded at the
// bottom by the on-screen keyboard's height so the form stays above it.
Flickable {
    id: screen
    objectName: "addProductScreen"

    // The product to edit; undefined to add one.
    property var product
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

    AddProductScreenState {
        id: formState
        product: screen.product
        productProvider: Registry.productProvider
        onCloseRequested: Navigator.closeBottomSheet(true)
        onDatePickerRequested: {
            const picker = Navigator.openDialog(datePicker, {
                firstDay: formState.pickerFirstDay,
                lastDay: formState.pickerLastDay,
                initialDay: formState.pickerInitialDay,
                openingMonth: formState.pickerOpeningMonth
            })
            if (picker)
                picker.picked.connect(formState.pickExpiryDate)
        }
    }

    Component {
        id: datePicker
        ExpiryDatePicker {}
    }

    ColumnLayout {
        id: form
        width: screen.width
        spacing: 16

        IconButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            iconName: "close"
            tooltip: "Close"
            onClicked: Navigator.closeBottomSheet(undefined)
        }

        Label {
            objectName: "title"
            text: formState.isEditing ? "Edit Product" : "Add New Product"
            font.pixelSize: 24
            font.bold: true
            Layout.fillWidth: true
        }

        FormTextField {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            label: "Product Name"
            leadingIcon: "shopping_bag"
            inputMethodHints: Qt.ImhNone
            text: formState.name
            errorText: formState.nameError
            onTextChanged: formState.name = text
        }

        FormTextField {
            objectName: "priceField"
            Layout.fillWidth: true
            label: "Price"
            leadingIcon: "attach_money"
            inputMethodHints: InputHints.decimal
            text: formState.price
            errorText: formState.priceError
            onTextChanged: formState.price = text
        }

        FormTextField {
            objectName: "stockField"
            Layout.fillWidth: true
            label: "Stock"
            leadingIcon: "inventory"
            inputMethodHints: Qt.ImhDigitsOnly
            text: formState.stock
            errorText: formState.stockError
            onTextChanged: formState.stock = text
        }

        FormTextField {
            objectName: "skuField"
            Layout.fillWidth: true
            label: "SKU (Optional)"
            leadingIcon: "qr_code"
            text: formState.sku
            onTextChanged: formState.sku = text
        }

        FormTextField {
            objectName: "categoryField"
            Layout.fillWidth: true
            label: "Category (Optional)"
            leadingIcon: "category"
            text: formState.category
            onTextChanged: formState.category = text
        }

        MultiLineField {
            objectName: "descriptionField"
            Layout.fillWidth: true
            label: "Description (Optional)"
            leadingIcon: "description"
            lines: 3
            text: formState.description
            onTextChanged: formState.description = text
        }

        MultiLineField {
            objectName: "attributesField"
            Layout.fillWidth: true
            label: "Attributes (JSON, Optional)"
            hint: "e.g., {\"size\": \"M\", \"color\": \"Red\"}"
            leadingIcon: "settings"
            lines: 3
            input.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: formState.attributes
            onTextChanged: formState.attributes = text
        }

        FormTextField {
            id: expiryField
            objectName: "expiryDateField"
            Layout.fillWidth: true
            label: "Expiry Date (Optional)"
            leadingIcon: "calendar_today"
            readOnly: true
            text: formState.expiryDate

            // Tapping the field opens the picker; it cannot be typed in.
            MouseArea {
                objectName: "expiryDateTapArea"
                parent: expiryField.input
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: formState._selectExpiryDate()
            }
            ToolButton {
                objectName: "expiryDateButton"
                Accessible.onPressAction: if (enabled) clicked()
                parent: expiryField.input
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                z: 1
                contentItem: Icon { name: "calendar_today"; color: Material.foreground; opacity: 0.7 }
                Accessible.name: "Select expiry date"
                onClicked: formState._selectExpiryDate()
            }
        }

        RaisedButton {
            id: saveButton
            objectName: "saveButton"
            Accessible.name: formState.isEditing ? "Save Changes" : "Add Product"
            Accessible.onPressAction: if (enabled) clicked()
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            enabled: !formState.isLoading
            highlighted: true
            Material.background: Material.primary
            Material.foreground: Theme.white
            onClicked: formState._saveProduct()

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
                    visible: !formState.isLoading
                    name: formState.isEditing ? "save" : "add"
                    color: Theme.white
                    size: 20
                }
                Label {
                    objectName: "saveLabel"
                    text: formState.isEditing ? "Save Changes" : "Add Product"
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
