import QtQuick
import QtTest
import Kelmora
import Kelmora.Test

// The runner loads the app's module and the test module, and the scripted
// server answers real HTTP from QML.
Item {
    id: window
    width: 800
    height: 600

    ScriptedServer {
        id: server
    }

    TransientMessageBar {
        id: messageBar
    }

    function send(method, url, body, headers) {
        const xhr = new XMLHttpRequest()
        xhr.open(method, url)
        for (const name in headers || {})
            xhr.setRequestHeader(name, headers[name])
        xhr.send(body === undefined ? null : body)
        return xhr
    }

    TestCase {
        name: "Harness"
        when: windowShown

        function init() {
            server.clear()
            TransientMessages.clear()
        }

        function test_statusLineBodyAndRequest() {
            server.reply("POST", "/api/v1/things", 502, "<html>down</html>",
                         { reason: "Bad Gateway", headers: { "Content-Type": "text/html" } })
            const xhr = send("POST", server.baseUrl + "/api/v1/things?search=green+tea&page=2",
                             '{"name":"Tea"}', { "Content-Type": "application/json", "X-Trace": "t-1" })
            tryCompare(xhr, "readyState", XMLHttpRequest.DONE, 5000)
            compare(xhr.status, 502)
            compare(xhr.statusText, "Bad Gateway")
            compare(xhr.responseText, "<html>down</html>")
            compare(xhr.getResponseHeader("Content-Type"), "text/html")

            compare(server.requestCount, 1)
            const request = server.requests()[0]
            compare(request.method, "POST")
            compare(request.path, "/api/v1/things")
            compare(Object.keys(request.query), ["search", "page"])
            compare(request.query.search, "green tea")
            compare(request.rawQuery, "search=green+tea&page=2")
            compare(request.headers["X-Trace"], "t-1")
            compare(request.body, '{"name":"Tea"}')
        }

        function test_jsonBodyAndHeldAnswer() {
            server.reply("GET", "/api/v1/products", 200, { products: [{ name: "Tea", price: 10 }] },
                         { hold: true })
            const xhr = send("GET", server.baseUrl + "/api/v1/products")
            verify(server.waitForRequests(1, 5000))
            compare(server.heldCount, 1)
            verify(xhr.readyState !== XMLHttpRequest.DONE)
            server.releaseAll()
            tryCompare(xhr, "readyState", XMLHttpRequest.DONE, 5000)
            compare(xhr.status, 200)
            compare(xhr.responseText, '{"products":[{"name":"Tea","price":10}]}')
        }

        function test_unscriptedRequest() {
            const xhr = send("DELETE", server.baseUrl + "/api/v1/customers/7")
            tryCompare(xhr, "readyState", XMLHttpRequest.DONE, 5000)
            compare(xhr.status, 404)
            compare(JSON.parse(xhr.responseText).message,
                    "No scripted answer for DELETE /api/v1/customers/7")
        }

        function test_messageBarShowsTheQueue() {
            const text = findChild(messageBar, "transientMessageText")
            verify(text)
            compare(messageBar.showing, false)

            TransientMessages.show("Saved", TransientMessages.Success)
            TransientMessages.show("Later", TransientMessages.Default)
            compare(messageBar.showing, true)
            compare(text.text, "Saved")
            compare(text.color, Qt.color("white"))
            compare(messageBar.shownBackground, Qt.color("#4caf50"))
            tryCompare(messageBar, "opacity", 1, 2000)

            TransientMessages.dismissCurrent()
            compare(text.text, "Later")
            compare(messageBar.shownBackground, Qt.color("#323232"))

            TransientMessages.dismissCurrent()
            compare(messageBar.showing, false)
            tryCompare(messageBar, "visible", false, 2000)
            // The last text stays while the bar fades out.
            compare(text.text, "Later")
        }
    }
}
