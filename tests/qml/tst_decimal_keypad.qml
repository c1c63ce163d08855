import QtQuick
import QtQuick.Controls
import QtQuick.VirtualKeyboard
import QtTest
import Kelmora
import Kelmora.Test

// The money fields under the Qt Virtual Keyboard (run with
// QT_IM_MODULE=qtvirtualkeyboard): the keypad they bring up has the digits
// and a decimal point, and no minus key.
Item {
    id: window
    width: 1280
    height: 800

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: productEditor
        AddProductScreen {}
    }

    InputPanel {
        id: panel
        z: 100
        y: window.height - height
        width: window.width
    }

    TestCase {
        id: testCase
        name: "DecimalKeypad"
        when: windowShown

        function child(root, name) {
            const item = findChild(root, name)
            verify(item, "no " + name)
            return item
        }

        // The texts of the keys the keyboard shows.
        function keyTexts(item, out) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!c.visible)
                    continue
                if (c.hasOwnProperty("key") && c.hasOwnProperty("displayText") && c.text !== "")
                    out.push(c.text)
                keyTexts(c, out)
            }
            return out
        }

        // Focuses the field and gives the keys of the keypad it brings up.
        function keypadOf(field) {
            field.input.forceActiveFocus()
            Qt.inputMethod.show()
            tryVerify(function () { return Qt.inputMethod.visible && panel.active })
            tryCompare(panel.keyboard, "layoutType", "digits")
            waitForRendering(panel)
            const keys = keyTexts(panel.keyboard, [])
            field.input.focus = false
            Qt.inputMethod.hide()
            return keys
        }

        function checkKeypad(field) {
            const keys = keypadOf(field)
            for (const digit of "0123456789")
                verify(keys.indexOf(digit) >= 0, field.objectName + " has no " + digit + ": " + keys)
            verify(keys.indexOf(".") >= 0, field.objectName + " has no decimal point: " + keys)
            compare(keys.filter(function (k) { return k === "-" || k === "\u2212" }), [], field.objectName)
        }

        function init() {
            server.clear()
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
        }

        function cleanup() {
            Qt.inputMethod.hide()
            stack.clear()
            server.releaseAll()
            wait(100)
            TestApp.stop()
        }

        function test_saleAmounts() {
            server.setDefault("GET", "/api/v1/products", 200, { data: [] })
            server.setDefault("GET", "/api/v1/customers", 200, { data: [] })
            const screen = stack.push("qrc:/Kelmora/ui/screens/sales/SalesScreen.qml")
            verify(server.waitForRequests(2))
            tryCompare(Registry.productProvider, "isLoading", false)
            tryCompare(Registry.customerProvider, "isLoading", false)
            waitForRendering(screen)
            checkKeypad(child(screen, "discountField"))
            checkKeypad(child(screen, "amountTenderedField"))
        }

        function test_productPrice() {
            const sheet = Navigator.openBottomSheet(productEditor, {})
            verify(sheet)
            tryCompare(sheet, "opened", true)
            checkKeypad(child(sheet.contentItemHost, "priceField"))
            sheet.close()
        }
    }
}
