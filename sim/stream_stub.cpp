// Placeholder until the stream side of the simulator exists: refuses the upgrade.
#include "stream.hpp"

#include <boost/beast/core.hpp>

namespace sim {

struct StreamHub::Impl {};
StreamHub::StreamHub(const nlohmann::json&) : impl_(nullptr) {}
StreamHub::~StreamHub() = default;
void StreamHub::on_rest_request(const std::string&, const std::string&, const std::string&) {}

void serve_stream(boost::asio::ip::tcp::socket socket, UpgradeRequest request, SimContext&) {
    namespace http = boost::beast::http;
    http::response<http::string_body> res{http::status::not_found, request.version()};
    res.body() = "stream not available";
    res.prepare_payload();
    boost::beast::error_code ec;
    http::write(socket, res, ec);
}

}  // namespace sim
