import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The login screen through its real QML, under the real auth gate, with the
// real session talking to the scripted server.
Item {
    id: window
    width: 800
    height: 700

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: gateComponent
        AuthGate {}
    }

    TestCase {
        id: testCase
        name: "LoginScreen"
        when: windowShown

        readonly property string loginPath: "/api/v1/auth/login"
        readonly property var goodAnswer: ({ token: "t-1", userId: "u-1", organizationId: "org-1",
                                             expiresIn: 3600 })

        property var gate: null

        function init() {
            server.clear()
            startAgainst(server.baseUrl + "/api/v1")
        }

        function cleanup() {
            stack.clear()
            TestApp.stop()
        }

        // Lets the scene graph release the textures of the removed screens.
        function cleanupTestCase() {
            waitForRendering(window)
            wait(50)
        }

        function startAgainst(apiBaseUrl) {
            stack.clear()
            TestApp.start(apiBaseUrl)
            Navigator.stack = stack
            gate = stack.push(gateComponent)
            tryCompare(gate.screen, "objectName", "loginScreen")
            waitForRendering(gate.screen)
        }

        function screen() { return gate.screen }
        function child(name) {
            const item = findChild(gate.screen, name)
            verify(item, "no " + name)
            return item
        }

        function typeInto(fieldName, text) {
            const field = child(fieldName)
            field.input.forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
            compare(field.text, text)
        }

        function pressLogin() {
            const button = child("loginButton")
            verify(button.visible)
            mouseClick(button)
        }

        function test_validation_data() {
            return [
                { tag: "empty name, 5-character password", user: "", pass: "12345",
                  userMessage: "Please enter your username.",
                  passMessage: "Password must be at least 6 characters long." },
                { tag: "empty password", user: "clerk", pass: "",
                  userMessage: "", passMessage: "Password must be at least 6 characters long." },
            ]
        }
        function test_validation(data) {
            typeInto("usernameField", data.user)
            typeInto("passwordField", data.pass)
            // Nothing is checked while typing.
            compare(child("usernameField").errorText, "")
            compare(child("passwordField").errorText, "")

            pressLogin()
            compare(child("usernameField").errorText, data.userMessage)
            compare(child("passwordField").errorText, data.passMessage)
            compare(screen().screenState.busy, false)
            verify(child("loginButton").visible)
            wait(50)
            compare(server.requestCount, 0)
        }

        // A single space and exactly six characters pass; the texts go out as typed.
        function test_boundaryValuesPassAndAreSentAsTyped() {
            server.reply("POST", loginPath, 401, { message: "Invalid credentials" })
            typeInto("usernameField", " ")
            typeInto("passwordField", "abc12 ")
            pressLogin()
            verify(server.waitForRequests(1))
            compare(JSON.parse(server.requests()[0].body), { username: " ", password: "abc12 " })
            compare(child("usernameField").errorText, "")
            compare(child("passwordField").errorText, "")
            tryCompare(child("loginError"), "text", "Invalid credentials")
        }

        function test_refusedLoginThenRetry() {
            server.reply("POST", loginPath, 401, { message: "Invalid credentials" })
            typeInto("usernameField", "clerk")
            typeInto("passwordField", "secret1")
            pressLogin()

            const error = child("loginError")
            tryCompare(error, "text", "Invalid credentials")
            verify(error.visible)
            compare(error.color, Theme.error)
            verify(child("loginButton").visible)
            // The fields keep what was typed.
            compare(child("usernameField").text, "clerk")
            compare(child("passwordField").text, "secret1")

            // The next submission clears the error before its login starts;
            // the progress indicator stands in for the button meanwhile.
            server.reply("POST", loginPath, 401, {}, { hold: true })
            pressLogin()
            verify(server.waitForRequests(2))
            compare(error.text, "")
            verify(!error.visible)
            verify(child("loginProgress").visible)
            verify(!child("loginButton").visible)
            // The done action is ignored while a login runs.
            child("passwordField").input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            wait(100)
            compare(server.requestCount, 2)

            server.releaseAll()
            tryCompare(error, "text", "Authentication failed")
            verify(child("loginButton").visible)
            verify(!child("loginProgress").visible)
            compare(gate.screen.objectName, "loginScreen")
        }

        function test_failureTexts_data() {
            return [
                { tag: "not JSON", status: 502, body: "<html>Bad gateway</html>",
                  options: { headers: { "Content-Type": "text/html" } },
                  startsWith: "Format", contains: "" },
                { tag: "200 without expiresIn", status: 200,
                  body: { token: "t", userId: "u", organizationId: "o" }, options: {},
                  startsWith: "An unexpected error occurred. Please try again.", contains: "" },
            ]
        }
        function test_failureTexts(data) {
            server.reply("POST", loginPath, data.status, data.body, data.options)
            typeInto("usernameField", "clerk")
            typeInto("passwordField", "secret1")
            pressLogin()
            tryVerify(function () { return child("loginError").text.length > 0 })
            const text = child("loginError").text
            verify(text.startsWith(data.startsWith), text)
            verify(text.indexOf("Exception: ") < 0, text)
            compare(gate.screen.objectName, "loginScreen")
        }

        function test_unreachableBackEnd() {
            // Nothing listens on port 1.
            startAgainst("http://127.0.0.1:1/api/v1")
            typeInto("usernameField", "clerk")
            typeInto("passwordField", "secret1")
            pressLogin()
            tryCompare(child("loginError"), "text", "ClientConnection refused", 10000)
            verify(child("loginButton").visible)
        }

        // The keyboard's done action on the password field submits; success
        // leaves the error text empty and the gate shows the home screen.
        function test_successShowsHomeScreen() {
            server.reply("POST", loginPath, 200, goodAnswer)
            typeInto("usernameField", "clerk")
            typeInto("passwordField", "secret1")
            keyClick(Qt.Key_Return)
            tryVerify(function () { return gate.screen && gate.screen.objectName === "homeScreen" })
            compare(Registry.authProvider.isAuth, true)
            compare(server.requests()[0].path, loginPath)
        }

        function test_nextActionMovesToPassword() {
            typeInto("usernameField", "clerk")
            keyClick(Qt.Key_Return)
            verify(child("passwordField").input.activeFocus)
            compare(server.requestCount, 0)
        }

        function test_logoAndFallback() {
            const logo = child("logoImage")
            compare(logo.status, Image.Ready)
            verify(logo.visible)
            compare(logo.sourceSize, Qt.size(240, 240))
            compare(findChild(gate.screen, "logoFallback"), null)

            logo.source = "image://assets/images/missing-logo.png"
            tryCompare(logo, "status", Image.Error)
            verify(!logo.visible)
            verify(child("logoFallback").visible)
            compare(child("logoFallback").text, "store")
            compare(child("loginError").text, "")
        }

        function test_accessibleNames() {
            compare(child("usernameField").input.Accessible.name, "Username")
            compare(child("passwordField").input.Accessible.name, "Password")
            compare(child("loginButton").text, "Login")
            compare(child("heading").text, "Welcome")
        }
    }
}
