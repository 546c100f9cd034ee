/*
 * Runs one TWS connection: bytes from the link are cut into frames, decoded and routed to whoever
 * waits for them. Two sides meet under mutex_: the link's callbacks fill Pending slots and channel
 * senders, while calling threads register a slot or sender, send their request and wait on
 * changed_. One-shot requests go through await_answer and end with an answer, an error, a time-out
 * or the end of the connection; order updates, P&L and cancel answers flow through channels. start
 * has to succeed before requests are made, because it sets link_ and the server version. The first
 * failure closes the connection: its reason is kept, the channel senders are dropped and waiting
 * calls wake.
 */
#include "core/ibkr/tws/client_core.hpp"

#include <algorithm>
#include <utility>

#include "core/ibkr/tws/decoder.hpp"
#include "core/ibkr/tws/encoder.hpp"
#include "core/ibkr/tws/error_codes.hpp"

namespace corvdesk::ibkr::tws {

namespace {

std::string ms_text(std::chrono::milliseconds ms) {
    return std::to_string(ms.count()) + " ms";
}

// The order-update subscription: every OPEN_ORDER and ORDER_STATUS since the connect.
class OrderUpdatesQueue final : public OrderUpdates {
  public:
    OrderUpdatesQueue(Receiver<OrderMessage> receiver, Receiver<ErrorMessage> errors)
        : receiver_(std::move(receiver)), errors_(std::move(errors)) {}
    // Does not wait. An empty result can mean a quiet stream or a finished one, so the reader asks
    // ended() to tell them apart.
    std::optional<OrderMessage> try_next() override {
        auto next = receiver_.try_receive();
        if (!next) return std::nullopt;
        return std::move(*next);
    }
    bool ended() const override { return receiver_.disconnected(); }
    // Counts order messages alone; drops from the error queue are not included.
    std::size_t take_dropped() override { return receiver_.take_dropped(); }
    std::optional<ErrorMessage> try_next_error() override {
        auto next = errors_.try_receive();
        if (!next) return std::nullopt;
        return std::move(*next);
    }

  private:
    // Orders and errors wait in separate queues, so the order in which an error and an order
    // message arrived relative to each other is not kept.
    Receiver<OrderMessage> receiver_;
    Receiver<ErrorMessage> errors_;
};

// The caller's end of one P&L subscription. Its lifetime is the subscription's: destroying it
// cancels the request at TWS. It holds the core weakly, so an open stream does not keep the
// connection alive, and after the core is gone the destructor has nothing to cancel.
class PnlStream final : public PnlSubscription {
  public:
    PnlStream(Receiver<PnlUpdate> receiver, std::weak_ptr<ClientCore> core, std::int64_t id)
        : receiver_(std::move(receiver)), core_(std::move(core)), request_id_(id) {}
    ~PnlStream() override {
        if (auto core = core_.lock()) core->end_pnl(request_id_);
    }
    // Empty when the deadline passes without an update or when the stream is over; ended() tells
    // which.
    std::optional<PnlUpdate> next_until(std::chrono::steady_clock::time_point deadline) override {
        auto next = receiver_.receive_until(deadline);
        if (!next) return std::nullopt;
        return std::move(*next);
    }
    bool ended() const override { return receiver_.disconnected(); }

  private:
    Receiver<PnlUpdate> receiver_;
    std::weak_ptr<ClientCore> core_;
    std::int64_t request_id_;
};

// The caller's end of one cancel request, fed with order statuses and errors for that order.
// Destroying it removes the listener from the core and sends nothing to TWS. It is found by token,
// not by order id, because several cancels of one order can be listening at once.
class CancelAnswerStream final : public CancelAnswers {
  public:
    CancelAnswerStream(Receiver<CancelAnswer> receiver, std::weak_ptr<ClientCore> core,
                       std::uint64_t token)
        : receiver_(std::move(receiver)), core_(std::move(core)), token_(token) {}
    ~CancelAnswerStream() override {
        if (auto core = core_.lock()) core->end_cancel_listener(token_);
    }
    std::optional<CancelAnswer> next_until(
        std::chrono::steady_clock::time_point deadline) override {
        auto next = receiver_.receive_until(deadline);
        if (!next) return std::nullopt;
        return std::move(*next);
    }

  private:
    Receiver<CancelAnswer> receiver_;
    std::weak_ptr<ClientCore> core_;
    std::uint64_t token_;
};

// Picks the messages of type T in arrival order and skips other types. The picked values are moved
// out, so the input must not be read for them again.
template <class T>
std::vector<T> all_of(std::vector<IncomingMessage>& messages) {
    std::vector<T> out;
    out.reserve(messages.size());
    for (auto& m : messages) {
        if (auto* value = std::get_if<T>(&m)) out.push_back(std::move(*value));
    }
    return out;
}

}  // namespace

// The symbols pacer allows one request per matching_symbols_spacing, on top of the general pacer
// that send waits for. The order queues are made here, before the link starts, so orders that
// arrive during the connect are kept.
ClientCore::ClientCore(ConnectOptions options)
    : options_(std::move(options)), symbols_pacer_(1, options_.matching_symbols_spacing) {
    // Bounded: the queues fill from the connect on, and only the stream reads them.
    auto [sender, receiver] = make_bounded_channel<OrderMessage>(kOrderUpdateCapacity);
    auto [error_sender, error_receiver] = make_bounded_channel<ErrorMessage>(kOrderUpdateCapacity);
    // The senders sit in optionals so that fail_locked can drop them and thereby end the stream
    // while the object lives on.
    order_sender_.emplace(std::move(sender));
    order_error_sender_.emplace(std::move(error_sender));
    order_updates_ =
        std::make_shared<OrderUpdatesQueue>(std::move(receiver), std::move(error_receiver));
}

ClientCore::~ClientCore() {
    shutdown("the TWS client was closed");
}

// ---- connect ------------------------------------------------------------------------------

TwsResult<void> ClientCore::start(std::unique_ptr<TcpLink> link, std::int32_t client_id,
                                  Clock::time_point deadline) {
    // Both steps share one deadline: time spent on the version handshake is taken from what
    // START_API has left.
    if (auto agreed = handshake(std::move(link), deadline); !agreed) return agreed;
    return start_api(client_id, deadline);
}

namespace {

// Never less than 1 ms: with 0.4 ms left the cast gives 0, and a deadline already past gives a
// negative value, and both become 1 ms. The send then gets a positive time-out and reports the
// failure itself.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(1));
}

}  // namespace

// Needs mutex_ held. connect_error_ comes first because it can carry the TWS code: after error 326
// the server closes the connection, and the caller should see the refusal, not the close that
// followed it. Empty means the connect may go on.
std::optional<TwsError> ClientCore::connect_failure_locked() const {
    if (connect_error_) return connect_error_;
    if (closed_) return TwsError{closed_reason_, std::nullopt};
    return std::nullopt;
}

// A write fails when the peer already ended the connection; its cause says more.
TwsError ClientCore::send_failure(std::string_view what, const std::string& why) const {
    std::lock_guard lock(mutex_);
    if (auto error = connect_failure_locked()) return *error;
    return TwsError{"could not send " + std::string(what) + ": " + why, {}};
}

TwsResult<void> ClientCore::handshake(std::unique_ptr<TcpLink> link, Clock::time_point deadline) {
    // The link is stored before it starts, and it starts before the first write, so the callbacks
    // are in place when the reply comes.
    link_ = std::move(link);
    link_->start({[this](std::string_view bytes) { return on_bytes(bytes); },
                  [this](const LinkEnd& end) { on_end(end); }});

    if (auto sent = link_->send(encode_handshake(), time_left(deadline)); !sent) {
        return std::unexpected(send_failure("the handshake", sent.error()));
    }
    std::unique_lock lock(mutex_);
    // Ends on the version reply, on a failure or at the deadline. The lambda runs with the lock
    // held, which connect_failure_locked needs.
    changed_.wait_until(lock, deadline, [&] {
        return phase_ != Phase::AwaitingVersion || connect_failure_locked();
    });
    // Checked before the phase, because a failed handshake also leaves the phase at
    // AwaitingVersion and would otherwise be reported as a time-out.
    if (auto error = connect_failure_locked()) return std::unexpected(*error);
    if (phase_ == Phase::AwaitingVersion) {
        // Part of a reply is not a dialog waiting for a click: the server is too slow or broken.
        return std::unexpected(TwsError{
            "handshake timed out after " + ms_text(options_.handshake_timeout) +
                (partial_since_ ? ": the version reply from TWS/Gateway arrived only in part"
                                : ": no reply from TWS/Gateway (it may be showing an "
                                  "\"accept incoming connection\" dialog)"),
            {}});
    }
    return {};
}

TwsResult<void> ClientCore::start_api(std::int32_t client_id, Clock::time_point deadline) {
    if (auto sent = link_->send(encode_start_api(client_id), time_left(deadline)); !sent) {
        return std::unexpected(send_failure("START_API", sent.error()));
    }
    std::unique_lock lock(mutex_);
    // The API counts as started once both the next order id and the account list have arrived, in
    // either order. TWS sends them without a separate request.
    changed_.wait_until(lock, deadline, [&] {
        return (have_next_id_ && have_accounts_) || connect_failure_locked();
    });
    if (auto error = connect_failure_locked()) return std::unexpected(*error);
    if (!have_next_id_ || !have_accounts_) {
        // Names one missing item: if both are missing, the text says "next valid order id". A
        // known connectivity loss is added, since it may explain the silence.
        return std::unexpected(
            TwsError{"handshake timed out after " + ms_text(options_.handshake_timeout) + ": no " +
                         (have_next_id_ ? "managed accounts" : "next valid order id") +
                         " after START_API" + connectivity_suffix_locked(),
                     {}});
    }
    // From here on the end of the link is reported as a lost connection instead of a failed
    // handshake, and error 326 no longer sets connect_error_.
    phase_ = Phase::Ready;
    return {};
}

void ClientCore::shutdown(const std::string& why) {
    // The reason is recorded before the link closes. fail_locked keeps the first reason, so an end
    // reported by the closing link cannot replace it.
    fail_connection(why);
    // There is no link if start was not called, yet the destructor still comes through here.
    if (link_) link_->close();
}

// ---- reader side --------------------------------------------------------------------------

bool ClientCore::on_bytes(std::string_view bytes) {
    // One chunk may hold several frames, or only part of one. The loop hands over the complete
    // ones and leaves the rest in frames_ for the next call.
    frames_.feed(bytes);
    bool frames_taken = false;
    while (true) {
        auto next = frames_.next();
        // Only a broken length prefix loses the stream: after it no frame boundary is known.
        if (!next) {
            fail_connection("malformed data from TWS: " + next.error());
            return false;
        }
        if (!*next) {
            note_partial_frame(frames_taken);
            return true;
        }
        // Tells note_partial_frame that bytes left over now belong to a newer message than the one
        // that may have been pending before this chunk.
        frames_taken = true;
        if (!on_payload(**next)) return false;
    }
}

// Handles one complete frame. Until a server version is stored, the payload is taken as the
// version reply; after that it is a message decoded for that version. False makes on_bytes stop
// reading: the reply was unreadable, or the connection is already closed.
bool ClientCore::on_payload(std::string_view payload) {
    if (server_version_.load() == 0) {
        auto reply = decode_version_reply(payload);
        std::lock_guard lock(mutex_);
        if (!reply) {
            // Kept as the connect error as well as the closing reason, so that handshake returns
            // it through connect_failure_locked.
            connect_error_ = TwsError{reply.error(), {}};
            fail_locked(reply.error());
            return false;
        }
        server_version_.store(reply->server_version);
        connection_time_ = reply->connection_time;
        phase_ = Phase::AwaitingReady;
        changed_.notify_all();
        return true;
    }
    // Decoding runs without mutex_, so a large message does not hold up calling threads.
    auto decoded = decode_message(payload, server_version_.load());
    if (!decoded) {
        // The frame's length says where the next message starts: this one alone is lost.
        skip_unreadable(decoded.error().message, decoded.error().detail);
        return true;
    }
    // Decoded without an error but with no message to route.
    if (!*decoded) return true;
    std::lock_guard lock(mutex_);
    // The connection may have been closed while the message was decoded. Nothing is routed after
    // that, so closed slots and channels stay as they are.
    if (closed_) return false;
    route(**decoded);
    return true;
}

// Keeps partial_since_ at the moment the unfinished frame began to arrive. If a frame starts at
// second 0 and more of it comes at second 2, the time stays 0, so trickling bytes cannot put off
// the stall. If the bytes at second 2 complete it and begin another, the time becomes 2.
void ClientCore::note_partial_frame(bool frames_taken) {
    std::lock_guard lock(mutex_);
    if (frames_.pending() == 0) {
        partial_since_.reset();
    } else if (frames_taken || !partial_since_) {
        partial_since_ = Clock::now();
        changed_.notify_all();  // waiting calls now also watch for a stall
    }
}

// Warns about the first kMaxSkipWarnings messages one by one, then writes one closing line, then
// stays silent. fetch_add returns the count before this call, so exactly one call sees the value
// kMaxSkipWarnings and writes that closing line.
void ClientCore::skip_unreadable(const std::string& message, const std::string& detail) {
    if (!options_.warn) return;
    const int told = skip_warnings_.fetch_add(1);
    if (told < kMaxSkipWarnings) {
        // Chooses the article by the first capital letter: "an ORDER_STATUS", but "a POSITION". An
        // empty name gets "a".
        const bool vowel = !message.empty() && std::string_view("AEIOU").find(message.front()) !=
                                                   std::string_view::npos;
        options_.warn(std::string("[ibkr] WARNING: skipped ") + (vowel ? "an " : "a ") + message +
                      " that could not be read: " + detail);
    } else if (told == kMaxSkipWarnings) {
        options_.warn(
            "[ibkr] WARNING: more messages from TWS could not be read; they are skipped "
            "without a line each");
    }
}

void ClientCore::on_end(const LinkEnd& end) {
    std::lock_guard lock(mutex_);
    // The wording depends on whether start had finished. If the connection was already closed from
    // this side, fail_locked ignores both texts.
    if (phase_ != Phase::Ready) {
        fail_locked(end.closed_by_peer
                        ? "connection closed during handshake: failed to fill whole buffer"
                        : "connection failed during handshake: " + end.text);
    } else {
        // Bytes of an unfinished frame mean the peer went away in the middle of a message.
        fail_locked("connection to TWS lost: " + end.text +
                    (frames_.pending() > 0 ? " in the middle of a message" : ""));
    }
}

void ClientCore::fail_connection(const std::string& why) {
    std::lock_guard lock(mutex_);
    fail_locked(why);
}

// Needs mutex_ held. The first call decides the reason and later ones do nothing, so follow-up
// errors cannot hide the cause. Pending slots are left untouched: their waiters wake through
// changed_, see closed_ and return the reason.
void ClientCore::fail_locked(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    closed_reason_ = why;
    // Dropping the senders ends every subscription; their readers see the end at once.
    order_sender_.reset();
    order_error_sender_.reset();
    pnl_senders_.clear();
    cancel_listeners_.clear();
    changed_.notify_all();
}

// Runs with mutex_ held, so the handlers below use the shared state directly and must not lock it
// again. They may move from the message. Waiters are woken after each message, because it may have
// completed or failed a slot, and each waiter checks its own condition.
void ClientCore::route(IncomingMessage& message) {
    std::visit([this](auto& m) { on_message(m); }, message);
    changed_.notify_all();
}

void ClientCore::on_message(ManagedAccounts& m) {
    // Set even when nobody asked, because the list that follows START_API arrives without a slot
    // and start_api waits for this flag.
    have_accounts_ = true;
    if (accounts_ && !accounts_->done) {
        accounts_->messages.emplace_back(std::move(m));
        // The list is a single message with no end marker, so it completes the request itself.
        accounts_->done = true;
    }
}

void ClientCore::on_message(NextValidId& m) {
    // Ids only grow: a late or repeated NEXT_VALID_ID never hands out an id twice.
    std::int64_t current = next_order_id_.load();
    // A failed exchange reloads current, and the loop stops once the counter has reached the id.
    // With the counter at 50, an id of 40 changes nothing and 60 raises it to 60.
    while (m.order_id > current && !next_order_id_.compare_exchange_weak(current, m.order_id)) {
    }
    have_next_id_ = true;
}

void ClientCore::on_message(ErrorMessage& m) {
    // Notices carry id -1; other negative ids are orders entered in the TWS window, whose
    // refusals (a cancel of such an order) go to their listeners like any order's.
    if (m.id == -1) {
        // The last connectivity loss is remembered until a code that restores it arrives. It fails
        // no request; it is added to time-out and stall texts as a likely cause.
        if (is_connectivity_loss(m.code)) {
            connectivity_ = m;
        } else if (connectivity_ && restores_connectivity(m.code, connectivity_->code)) {
            connectivity_.reset();
        }
        // Connection and farm notices; 326 (client id in use) is followed by the server's close.
        if (m.code == kErrorClientIdInUse && phase_ != Phase::Ready) {
            // Only recorded here. The waiting connect call returns it once changed_ is notified,
            // with the code that a plain close would lack.
            connect_error_ = TwsError{m.text, m.code};
        }
        return;
    }
    // Listeners are served before the notice filter below, so a notice about the order still
    // reaches them. A listener whose send fails is removed during the walk, and erase gives the
    // next position.
    for (auto it = cancel_listeners_.begin(); it != cancel_listeners_.end();) {
        if (it->second.order_id == m.id && !it->second.sender.send(m)) {
            it = cancel_listeners_.erase(it);
        } else {
            ++it;
        }
    }
    if (market_data_error(m)) return;
    // A notice does not fail the request that shares its id.
    if (is_notice(m.code)) return;
    // An error after the executions are complete is ignored, so it cannot spoil a finished answer.
    if (history_ && history_->executions_request == m.id && !history_->executions_done) {
        history_->error = TwsError{m.text, m.code};
    }
    // Ids below the request ids are order ids: the order's rejection or a refused cancel.
    if (m.id < kFirstRequestId && order_error_sender_) order_error_sender_->send(m);
    // Setting the error wakes await_answer, which returns it to the caller. A request that is
    // already done keeps its answer.
    if (auto it = keyed_.find(m.id); it != keyed_.end() && !it->second->done) {
        it->second->error = TwsError{m.text, m.code};
    }
    // A refused P&L subscription (unknown account, too many) ends.
    pnl_senders_.erase(m.id);
}

void ClientCore::on_message(OpenOrder& m) {
    // The fetch gets a copy first, because the next line moves the message into the stream. A
    // fetch in progress does not take updates away from the stream.
    if (open_orders_ && !open_orders_->done) open_orders_->messages.emplace_back(m);
    if (order_sender_) order_sender_->send(std::move(m));
}

// One status can go to three places: the running fetch, the listeners cancelling this order and
// the order stream. The stream comes last because it takes the message by move.
void ClientCore::on_message(OrderStatus& m) {
    if (open_orders_ && !open_orders_->done) open_orders_->messages.emplace_back(m);
    for (auto it = cancel_listeners_.begin(); it != cancel_listeners_.end();) {
        if (it->second.order_id == m.order_id && !it->second.sender.send(m)) {
            it = cancel_listeners_.erase(it);
        } else {
            ++it;
        }
    }
    if (order_sender_) order_sender_->send(std::move(m));
}

void ClientCore::on_message(OpenOrderEnd&) {
    if (open_orders_) open_orders_->done = true;
}

void ClientCore::on_message(PositionEntry& m) {
    // Outside a fetch (late updates of the subscription) positions are not wanted.
    if (positions_ && !positions_->done) positions_->messages.emplace_back(std::move(m));
}

void ClientCore::on_message(PositionEnd&) {
    // From here until the next fetch, position updates are dropped by the handler above.
    if (positions_) positions_->done = true;
}

// Adds a message to the request it answers; ends marks the last one. An id without a slot belongs
// to a request that has returned, for example after a time-out, and its late answers are dropped.
void ClientCore::add_keyed(std::int64_t request_id, IncomingMessage message, bool ends) {
    auto it = keyed_.find(request_id);
    if (it == keyed_.end() || it->second->done) return;
    // Only the first details are used; a server sending without end cannot grow this.
    if (std::holds_alternative<ContractDetails>(message) &&
        it->second->messages.size() >= kMaxContractDetails) {
        return;
    }
    // End markers carry no data and are not stored. They still set done below, even when the
    // details before them hit the limit.
    if (!std::holds_alternative<AccountSummaryEnd>(message) &&
        !std::holds_alternative<ContractDetailsEnd>(message)) {
        it->second->messages.push_back(std::move(message));
    }
    if (ends) it->second->done = true;
}

void ClientCore::on_message(AccountSummaryEntry& m) {
    add_keyed(m.request_id, std::move(m), false);
}

void ClientCore::on_message(AccountSummaryEnd& m) {
    add_keyed(m.request_id, m, true);
}

// Updates for an ended subscription find no sender and are dropped. A failed send removes the
// entry.
void ClientCore::on_message(PnlUpdate& m) {
    auto it = pnl_senders_.find(m.request_id);
    if (it != pnl_senders_.end() && !it->second.send(m)) pnl_senders_.erase(it);
}

void ClientCore::on_message(SymbolSamples& m) {
    const std::int64_t id = m.request_id;
    // The samples come in one message, which is both the data and the end of the answer.
    add_keyed(id, std::move(m), true);
}

void ClientCore::on_message(ContractDetails& m) {
    const std::int64_t id = m.request_id;
    add_keyed(id, std::move(m), false);
}

void ClientCore::on_message(ContractDetailsEnd& m) {
    add_keyed(m.request_id, m, true);
}

// ---- caller side --------------------------------------------------------------------------

std::string ClientCore::connection_time() const {
    std::lock_guard lock(mutex_);
    return connection_time_;
}

TwsError ClientCore::closed_error_locked() const {
    return TwsError{closed_reason_, std::nullopt};
}

bool ClientCore::connected() const {
    std::lock_guard lock(mutex_);
    return !closed_;
}

std::string ClientCore::end_reason() const {
    std::lock_guard lock(mutex_);
    return closed_reason_;
}

// Sets a common time limit for requests, next to the time-out each one has; an empty value lifts
// it. The text is what a time-out message gives as the duration. Waiting calls are woken so that
// they work out their wake-up time again with the new limit.
void ClientCore::bound_requests(std::optional<Clock::time_point> until, std::string bound) {
    std::lock_guard lock(mutex_);
    requests_bound_ = until;
    requests_bound_text_ = std::move(bound);
    changed_.notify_all();
}

// Needs mutex_ held. No timer runs for this: send and await_answer check it. With a
// request_timeout of 10 s, a frame begun at second 5 and still unfinished at second 15 closes the
// connection. True means that this call closed it.
bool ClientCore::fail_if_stalled_locked(Clock::time_point now) {
    if (closed_ || !partial_since_ || now < *partial_since_ + options_.request_timeout) {
        return false;
    }
    fail_locked(
        "connection to TWS stalled: a message began to arrive and did not complete within " +
        ms_text(options_.request_timeout) + connectivity_suffix_locked());
    return true;
}

std::string ClientCore::connectivity_suffix_locked() const {
    if (!connectivity_) return {};
    return " (TWS reported " + std::to_string(connectivity_->code) + ": " + connectivity_->text +
           ")";
}

// by_bound says which limit ran out, so the text names the duration that really applied.
TwsError ClientCore::timed_out_locked(std::string_view what, bool by_bound) const {
    return TwsError{"TWS did not answer the " + std::string(what) + " request within " +
                        (by_bound ? requests_bound_text_ : ms_text(options_.request_timeout)) +
                        connectivity_suffix_locked(),
                    {}};
}

// Checks the connection, waits for a pacing slot and writes. mutex_ is released before the two
// steps that can block, because the reader needs it to route messages meanwhile.
TwsResult<void> ClientCore::send(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        fail_if_stalled_locked(Clock::now());
        if (closed_) return std::unexpected(closed_error_locked());
    }
    pacer_.wait_for_slot();
    auto sent = link_->send(std::move(bytes), options_.request_timeout);
    if (!sent) {
        std::lock_guard lock(mutex_);
        // The connection's own cause says more than the failed write.
        if (closed_) return std::unexpected(closed_error_locked());
        return std::unexpected(TwsError{"could not send to TWS: " + sent.error(), {}});
    }
    return {};
}

// Sends a request and waits until its slot is done or failed, the connection ends or time runs
// out. The caller must have registered the slot already: the answer may arrive before send
// returns.
TwsResult<std::vector<IncomingMessage>> ClientCore::await_answer(
    const std::shared_ptr<Pending>& slot, const std::string& bytes, std::string_view what,
    Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        // With the common limit already past, the request is not sent at all.
        if (requests_bound_ && Clock::now() >= *requests_bound_) {
            return std::unexpected(timed_out_locked(what, true));
        }
    }
    if (auto sent = send(bytes); !sent) return std::unexpected(sent.error());
    std::unique_lock lock(mutex_);
    while (!slot->done && !slot->error && !closed_) {
        const auto now = Clock::now();
        if (fail_if_stalled_locked(now)) break;
        // The earlier limit wins. With the deadline at second 10 and the common limit at second 6,
        // the wait ends at 6 and the text names the common limit.
        const bool by_bound = requests_bound_ && *requests_bound_ < deadline;
        const auto until = by_bound ? *requests_bound_ : deadline;
        // A message still arriving may hold the answer: its own stall bound decides, so a
        // stalled frame is reported as the stall, not as a request that went unanswered.
        const bool answer_may_be_arriving = partial_since_ && !by_bound;
        if (now >= until && !answer_may_be_arriving) {
            return std::unexpected(timed_out_locked(what, by_bound));
        }
        // Past the deadline, the loop gets here only with a partial frame pending, so the next
        // line replaces max with the stall time. With the deadline at second 10, a frame begun at
        // second 8 and a request_timeout of 10 s, the wait runs to second 18 at most.
        auto wake = now >= until ? Clock::time_point::max() : until;
        if (partial_since_) wake = std::min(wake, *partial_since_ + options_.request_timeout);
        // Waking proves nothing by itself: changed_ is shared by all waiters, so the loop checks
        // the slot and the times again.
        changed_.wait_until(lock, wake);
    }
    // closed_ comes last, so an answer that was complete before the connection ended is still
    // returned.
    if (slot->error) return std::unexpected(*slot->error);
    if (slot->done) return std::move(slot->messages);
    return std::unexpected(closed_error_locked());
}

// For requests whose answers carry no id: slot_member names the one slot for that kind of answer.
// Callers hold the mutex of that kind, since a second call at the same time would replace the slot
// and leave the first waiting.
TwsResult<std::vector<IncomingMessage>> ClientCore::unkeyed_request(
    std::shared_ptr<Pending> ClientCore::*slot_member, const std::string& bytes,
    std::string_view what) {
    // Taken before send, so time spent waiting for a pacing slot counts against the request.
    const auto deadline = Clock::now() + options_.request_timeout;
    auto slot = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex_);
        this->*slot_member = slot;
    }
    auto result = await_answer(slot, bytes, what, deadline);
    std::lock_guard lock(mutex_);
    // Cleared on failure as well, so messages arriving later find no slot and are not collected.
    this->*slot_member = nullptr;
    return result;
}

// For requests whose answers repeat the id. Each has its own slot in keyed_, so several can run at
// once without a mutex per kind.
TwsResult<std::vector<IncomingMessage>> ClientCore::keyed_request(std::int64_t request_id,
                                                                  const std::string& bytes,
                                                                  std::string_view what) {
    const auto deadline = Clock::now() + options_.request_timeout;
    auto slot = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex_);
        keyed_[request_id] = slot;
    }
    auto result = await_answer(slot, bytes, what, deadline);
    std::lock_guard lock(mutex_);
    // Removed whatever the result; a late answer then finds no slot and add_keyed drops it.
    keyed_.erase(request_id);
    return result;
}

TwsResult<std::vector<std::string>> ClientCore::managed_accounts() {
    std::lock_guard one_at_a_time(accounts_call_);
    auto answer =
        unkeyed_request(&ClientCore::accounts_, encode_req_managed_accounts(), "managed accounts");
    if (!answer) return std::unexpected(answer.error());
    auto lists = all_of<ManagedAccounts>(*answer);
    return lists.empty() ? std::vector<std::string>{} : std::move(lists.front().accounts);
}

// Fetches the positions once, then cancels the subscription and waits until leftovers have passed.
// positions_call_ is held until that is over, so the next fetch cannot start among old updates.
TwsResult<std::vector<PositionEntry>> ClientCore::positions() {
    std::lock_guard one_at_a_time(positions_call_);
    auto answer = unkeyed_request(&ClientCore::positions_, encode_req_positions(), "positions");
    // Positions are a subscription: end it, or its later updates run into the next fetch. An
    // update the server sent before it saw the cancel can still be on its way, so wait for the
    // answer to a request sent after the cancel: what arrives until then belongs to no fetch.
    (void)send(encode_cancel_positions());
    // Tested after the cancel has been sent, because a fetch that timed out may still have opened
    // the subscription.
    if (!answer) return std::unexpected(answer.error());
    {
        // The request below uses the slot that managed_accounts also uses, so it needs the same
        // mutex. Its result is ignored: it serves as a marker in the message stream, and the
        // positions are already in hand.
        std::lock_guard accounts_one_at_a_time(accounts_call_);
        (void)unkeyed_request(&ClientCore::accounts_, encode_req_managed_accounts(),
                              "managed accounts");
    }
    return all_of<PositionEntry>(*answer);
}

// Returns orders and statuses mixed, in the order they arrived; the same messages also go to the
// order stream.
TwsResult<std::vector<OrderMessage>> ClientCore::all_open_orders() {
    std::lock_guard one_at_a_time(open_orders_call_);
    auto answer =
        unkeyed_request(&ClientCore::open_orders_, encode_req_all_open_orders(), "all open orders");
    if (!answer) return std::unexpected(answer.error());
    std::vector<OrderMessage> out;
    out.reserve(answer->size());
    for (auto& m : *answer) {
        if (auto* order = std::get_if<OpenOrder>(&m)) {
            out.emplace_back(std::move(*order));
        } else if (auto* status = std::get_if<OrderStatus>(&m)) {
            out.emplace_back(std::move(*status));
        }
    }
    return out;
}

TwsResult<std::vector<AccountSummaryEntry>> ClientCore::account_summary(const std::string& group,
                                                                        const std::string& tags) {
    // The id ties the rows, the end marker and the later cancel together. A time-out error has no
    // code, which is how the test below tells it from a refusal by TWS.
    const std::int64_t id = take_request_id();
    auto bytes = encode_req_account_summary(id, group, tags);
    if (!bytes) return std::unexpected(TwsError{"account summary: " + bytes.error(), {}});
    auto answer = keyed_request(id, *bytes, "account summary");
    // A subscription unless the server refused it: end it after its first round (or a time-out).
    if (answer || !answer.error().code) (void)send(encode_cancel_account_summary(id));
    if (!answer) return std::unexpected(answer.error());
    return all_of<AccountSummaryEntry>(*answer);
}

// Hands out the one queue made in the constructor, so a first reader also gets the orders that
// arrived since the connect.
std::shared_ptr<OrderUpdates> ClientCore::order_updates() {
    return order_updates_;
}

TwsResult<std::unique_ptr<PnlSubscription>> ClientCore::pnl(const std::string& account,
                                                            const std::string& model_code) {
    const std::int64_t id = take_request_id();
    auto bytes = encode_req_pnl(id, account, model_code);
    if (!bytes) return std::unexpected(TwsError{"P&L: " + bytes.error(), {}});
    // One slot: an update replaces the one not yet read, so a flood costs one summary fetch.
    auto [sender, receiver] = make_bounded_channel<PnlUpdate>(1);
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the insert. A sender added after fail_locked had cleared
        // the map would leave a stream that does not end.
        if (closed_) return std::unexpected(closed_error_locked());
        // Registered before the request is sent, so the first update cannot arrive without a
        // receiver.
        pnl_senders_.emplace(id, std::move(sender));
    }
    if (auto sent = send(std::move(*bytes)); !sent) {
        std::lock_guard lock(mutex_);
        pnl_senders_.erase(id);
        return std::unexpected(sent.error());
    }
    // From here the stream's destructor does the cancelling. weak_from_this needs this object to
    // be owned by a shared_ptr.
    return std::make_unique<PnlStream>(std::move(receiver), weak_from_this(), id);
}

void ClientCore::end_pnl(std::int64_t request_id) {
    {
        std::lock_guard lock(mutex_);
        // On a closed connection there is no subscription left to cancel. The block releases the
        // lock before send, which takes mutex_ itself.
        if (closed_) return;
        pnl_senders_.erase(request_id);
    }
    (void)send(encode_cancel_pnl(request_id));
}

TwsResult<std::vector<ContractDescription>> ClientCore::matching_symbols(
    const std::string& pattern) {
    // TWS takes about one of these a second; faster ones are refused with a pacing error.
    symbols_pacer_.wait_for_slot();
    const std::int64_t id = take_request_id();
    auto bytes = encode_req_matching_symbols(id, pattern);
    if (!bytes) return std::unexpected(TwsError{"matching symbols: " + bytes.error(), {}});
    // The time-out starts inside keyed_request, so the wait for the symbols slot above does not
    // use it up.
    auto answer = keyed_request(id, *bytes, "matching symbols");
    if (!answer) return std::unexpected(answer.error());
    auto samples = all_of<SymbolSamples>(*answer);
    return samples.empty() ? std::vector<ContractDescription>{}
                           : std::move(samples.front().contracts);
}

// One contract can match several entries, which are collected until the end marker. No match gives
// an empty list, provided TWS sends the marker without an error; add_keyed caps the number kept.
TwsResult<std::vector<ContractDetails>> ClientCore::contract_details(const Contract& contract) {
    const std::int64_t id = take_request_id();
    auto bytes = encode_req_contract_data(server_version(), id, contract);
    if (!bytes) return std::unexpected(TwsError{"contract details: " + bytes.error(), {}});
    auto answer = keyed_request(id, *bytes, "contract details");
    if (!answer) return std::unexpected(answer.error());
    return all_of<ContractDetails>(*answer);
}

// Success means that the bytes were sent, not that TWS took the order. A rejection arrives later,
// through the error queue of order_updates.
TwsResult<void> ClientCore::place_order(std::int64_t order_id, const Contract& contract,
                                        const OrderRequest& order) {
    auto bytes = encode_place_order(server_version(), order_id, contract, order);
    if (!bytes) return std::unexpected(TwsError{"order not sent: " + bytes.error(), {}});
    return send(std::move(*bytes));
}

// Sends a cancel and returns the stream of answers to it, which the caller reads to learn the
// outcome. The listener is registered before the send, so a quick answer is not missed.
TwsResult<std::unique_ptr<CancelAnswers>> ClientCore::cancel_order(std::int64_t order_id) {
    auto [sender, receiver] = make_channel<CancelAnswer>();
    // A fresh token per call keeps two cancels of the same order apart; both then receive its
    // statuses and errors.
    const std::uint64_t token = next_listener_token_.fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::unexpected(closed_error_locked());
        cancel_listeners_.emplace(token, CancelListener{order_id, std::move(sender)});
    }
    if (auto sent = send(encode_cancel_order(server_version(), order_id)); !sent) {
        // No stream exists yet whose destructor would remove the listener, so the failed call does
        // it.
        end_cancel_listener(token);
        return std::unexpected(sent.error());
    }
    return std::make_unique<CancelAnswerStream>(std::move(receiver), weak_from_this(), token);
}

void ClientCore::end_cancel_listener(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    // Erasing a token that is already gone does nothing, which happens when the connection's end
    // or a failed send removed the listener first.
    cancel_listeners_.erase(token);
}

}  // namespace corvdesk::ibkr::tws
