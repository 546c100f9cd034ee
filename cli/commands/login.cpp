// login: asks for the broker login (or reads it from standard input) and puts it into the
// credential store, under the entries the connect reads. The password goes nowhere else: it is
// not echoed, printed, written to a file or kept after the store has it.
#include <string>

#include "cli/commands/commands.hpp"
#include "cli/terminal_input.hpp"
#include "core/diag/stderr_write.hpp"

namespace corvdesk::cli {
namespace {

constexpr int kUsageErrorStatus = 2;

// Wipes the text when it goes, whichever way the command ends.
struct WipedText {
    std::string text;
    ~WipedText() { wipe(text); }
};

// Our own constant text, written straight to the terminal: a prompt has no line end, and the
// error stream passes complete lines only.
void prompt(std::string_view text) {
    write_stderr_line(text);
}

struct Field {
    std::string_view prompt;
    std::string_view name;
    bool hidden;
};
constexpr Field kUsernameField{"User name: ", "user name", false};
constexpr Field kPasswordField{"Password: ", "password", true};

bool read_field(bool from_terminal, const Field& field, WipedText& into, CommandIo& io) {
    std::expected<std::string, std::string> line;
    if (from_terminal && field.hidden) {
        line = read_hidden_line(field.prompt);
    } else if (from_terminal) {
        prompt(field.prompt);
        line = read_stdin_line();
    } else {
        line = read_stdin_line();
    }
    if (!line) {
        io.err << "No " << field.name << " read: " << line.error() << '\n';
        return false;
    }
    into.text = std::move(*line);
    if (into.text.empty()) {
        io.err << "No " << field.name << " given: it is empty.\n";
        return false;
    }
    return true;
}

}  // namespace

int run_login(const LoginArgs& args, CredentialStore& store, CommandIo& io) {
    const bool from_terminal = !args.password_stdin;
    if (from_terminal && !stdin_is_terminal()) {
        io.err << "login asks for the password on a terminal, and standard input is none. Give "
                  "the user name and the password on standard input, one per line, with "
                  "--password-stdin.\n";
        return kUsageErrorStatus;
    }
    WipedText username;
    WipedText password;
    if (!read_field(from_terminal, kUsernameField, username, io)) return 1;
    if (!read_field(from_terminal, kPasswordField, password, io)) return 1;

    if (auto stored = store.store(kUsernameEntry, username.text); !stored) {
        io.err << "Failed to store the user name: " << stored.error().description() << '\n';
        return 1;
    }
    if (auto stored = store.store(kPasswordEntry, password.text); !stored) {
        io.err << "Failed to store the password: " << stored.error().description()
               << ". The credential store holds the new user name with the password it had "
                  "before, if any: run login again.\n";
        return 1;
    }
    io.out << "Stored the login of " << username.text << " in the credential store\n";
    return 0;
}

}  // namespace corvdesk::cli
