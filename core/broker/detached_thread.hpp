// The one way a connector starts a background thread that nothing joins.
#pragma once

#include <functional>
#include <string_view>

namespace corvdesk {

// Runs `body` on a detached thread named `name` in the lines below ("stream", "P&L"), whose
// lines start with `tag` ("[ws]", "[ibkr]"). Both failures are lines a person acts on, kept in
// quiet mode: a thread that cannot start ("{tag} could not start the {name} thread: ...";
// false, and `body` with whatever senders it holds is dropped, so a receiver sees its stream
// end), and an exception escaping `body` ("{tag} the {name} thread failed: ..."), caught at the
// thread's edge so that it ends that thread, not the program.
bool start_detached_thread(std::string_view tag, std::string_view name,
                           std::move_only_function<void()> body);

}  // namespace corvdesk
