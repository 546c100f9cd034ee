// logout: removes the broker login from the credential store, and says whether there was one.
#include <optional>
#include <string>

#include "cli/commands/commands.hpp"

namespace corvdesk::cli {

int run_logout(CredentialStore& store, CommandIo& io) {
    // Only to name whose login goes; a store that cannot read it may still delete it.
    auto username = store.read(kUsernameEntry);
    bool removed_any = false;
    for (std::string_view entry : {kUsernameEntry, kPasswordEntry}) {
        auto removed = store.remove(entry);
        if (!removed) {
            io.err << "Failed to remove the " << entry
                   << " entry from the credential store: " << removed.error().description() << '\n';
            return 1;
        }
        removed_any = removed_any || *removed;
    }
    if (!removed_any) {
        io.out << "No login was stored in the credential store\n";
    } else if (username) {
        io.out << "Removed the login of " << *username << " from the credential store\n";
    } else {
        io.out << "Removed the login from the credential store\n";
    }
    return 0;
}

}  // namespace corvdesk::cli
