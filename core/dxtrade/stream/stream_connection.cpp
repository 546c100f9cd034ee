#include "core/dxtrade/stream/stream_connection.hpp"

namespace corvdesk::dxtrade {

class StreamConnection::Impl {
  public:
    std::string tracking_id;
};

StreamConnection::StreamConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamConnection::StreamConnection(StreamConnection&&) noexcept = default;
StreamConnection& StreamConnection::operator=(StreamConnection&&) noexcept = default;
StreamConnection::~StreamConnection() = default;

const std::string& StreamConnection::tracking_id() const {
    return impl_->tracking_id;
}
void StreamConnection::set_tracking_id(std::string id) {
    impl_->tracking_id = std::move(id);
}
void StreamConnection::set_read_timeout(std::chrono::milliseconds) {}
std::expected<WsMessage, ReadError> StreamConnection::read_message() {
    return std::unexpected(ReadError{false, "AlreadyClosed", "not connected"});
}
BrokerResult<void> StreamConnection::send_message(const WsMessage&) {
    return std::unexpected(BrokerError::websocket("not connected"));
}
void StreamConnection::close_stream(std::string_view) {}

std::string stream_url(std::string_view) {
    return {};
}

BrokerResult<StreamConnection> connect_stream(const std::string&, const std::string&,
                                              std::chrono::milliseconds) {
    return std::unexpected(BrokerError::websocket("not implemented yet"));
}

AccountState collect_initial_messages(StreamConnection&, OpenTimings) {
    return {};
}

BrokerResult<std::pair<StreamConnection, AccountState>> open_stream(
    const std::string& base_url, const std::string& cookie_header, OpenTimings timings) {
    auto connection = connect_stream(base_url, cookie_header);
    if (!connection) return std::unexpected(connection.error());
    AccountState state = collect_initial_messages(*connection, timings);
    return std::pair{std::move(*connection), std::move(state)};
}

EventReceiver start_stream(StreamConnection, StreamContext, StreamTimings) {
    auto [sender, receiver] = make_channel<BrokerEvent>();
    return std::move(receiver);
}

}  // namespace corvdesk::dxtrade
