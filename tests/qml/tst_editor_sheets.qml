import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The product editor and the customer editor, each in its sheet over its
// list screen, closed by the user while the save is out: both end the same
// way. The save still reaches the back end and the state object, its outcome
// is still told (the message is the app's, not the sheet's, so that a save
// never ends unnoticed), the list reloads as for any closed sheet, and
// nothing of the closed sheet is touched.
Item {
    id: root
    width: 800
    height: 700

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TransientMessageBar {}

    // What the user was told, in order, with the look of each message.
    property var told: []
    Connections {
        target: TransientMessages
        function onMessageShown(text, look) {
            root.told = root.told.concat([{ text: text, look: look }])
        }
    }

    Component {
        id: productList
        ProductListScreen {}
    }

    Component {
        id: customerList
        CustomerListScreen {}
    }

    TestCase {
        id: test
        name: "EditorSheets"
        when: windowShown

        function init() {
            server.clear()
            TransientMessages.clear()
            root.told = []
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            server.setDefault("GET", "/api/v1/products", 200, { data: [] })
            server.setDefault("GET", "/api/v1/customers", 200, { data: [] })
        }

        function cleanup() {
            stack.clear()
            wait(50)
        }

        function requestsOf(method, path) {
            return server.requests().filter(function (r) { return r.method === method && r.path === path })
        }

        function test_closedWhileSaving_data() {
            const product = {
                list: productList, path: "/api/v1/products", addButton: "addProductButton",
                form: "addProductScreen", save: "_saveProduct",
                fields: { name: "Tea", price: "2.5", stock: "4" }
            }
            const customer = {
                list: customerList, path: "/api/v1/customers", addButton: "addCustomerButton",
                form: "addCustomerScreen", save: "_saveCustomer", fields: { name: "Ann" }
            }
            function row(tag, editor, status, answer, message, look) {
                const r = { tag: tag, status: status, answer: answer, message: message, look: look }
                for (const key in editor)
                    r[key] = editor[key]
                return r
            }
            return [
                row("product saved", product, 201,
                    { data: { _id: "p1", name: "Tea", price: 2.5, stock: 4, organizationId: "org-1" } },
                    "Product added successfully!", TransientMessages.Success),
                row("product refused", product, 400, { message: "Name taken" },
                    "Operation failed: Failed to add product: Exception: Name taken", TransientMessages.Failure),
                row("customer saved", customer, 201,
                    { data: { _id: "c1", organizationId: "org-1", name: "Ann" } },
                    "Customer added successfully!", TransientMessages.Success),
                row("customer refused", customer, 400, { message: "Name taken" },
                    "Operation failed: Failed to add customer: Exception: Name taken", TransientMessages.Failure),
            ]
        }

        function test_closedWhileSaving(data) {
            const screen = stack.push(data.list)
            tryVerify(function () { return requestsOf("GET", data.path).length === 1 })
            mouseClick(findChild(screen, data.addButton))
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            const form = findChild(screen.editorSheet.contentItemHost, data.form)
            for (const key in data.fields)
                form.formState[key] = data.fields[key]

            server.reply("POST", data.path, data.status, data.answer, { hold: true })
            form.formState[data.save]()
            tryCompare(server, "heldCount", 1)
            verify(form.formState.isLoading)

            const loadsBefore = requestsOf("GET", data.path).length
            mouseClick(findChild(form, "closeButton"))
            tryVerify(function () { return screen.editorSheet === null })
            // The closed sheet reloads the list, as any closed sheet does.
            tryVerify(function () { return requestsOf("GET", data.path).length > loadsBefore })
            compare(root.told.length, 0)

            verify(server.release())
            tryVerify(function () { return root.told.length > 0 })
            compare(root.told[0].text, data.message)
            compare(root.told[0].look, data.look)
            wait(100)
            compare(root.told.length, 1)
            compare(requestsOf("POST", data.path).length, 1)
            verify(screen.listView !== null)
        }
    }
}
