pragma Singleton
import QtQuick

// The logout dialogs' question; with sales of this session still waiting on
// this till, it says so: they stay and are sent after the next login.
QtObject {
    function text(waitingSales) {
        const count = waitingSales ? waitingSales.sessionWaitingCount : 0
        if (count === 0)
            return "Are you sure you want to log out?"
        return (count === 1 ? "1 sale you made is saved on this till and has not been sent yet."
                            : count + " sales you made are saved on this till and have not been sent yet.")
                + " They stay on this till and are sent after your next login. Are you sure you want to log out?"
    }
}
