// A TCP proxy on loopback that behaves like a network path of a given delay: every byte takes
// DELAY_MS to reach the other side, in each direction, and a new connection is usable only one
// round trip after it was opened (the TCP handshake a real network charges before the first
// byte can leave).
//
//   node bench/delay_proxy.mjs TARGET_PORT DELAY_MS
//
// Prints "listening on 127.0.0.1:PORT" once ready (as corvdesk-sim does), then relays every
// connection to 127.0.0.1:TARGET_PORT until either side ends; the end is passed on after the
// same delay. Runs until killed.
import net from "node:net";

const [targetPort, delayMs] = process.argv.slice(2).map(Number);
if (!(targetPort > 0) || !(delayMs >= 0)) {
  console.error("usage: node bench/delay_proxy.mjs TARGET_PORT DELAY_MS");
  process.exit(2);
}

// Everything `from` sends reaches `to` DELAY_MS later, in order (timers of one duration fire in
// the order they were set).
function pipeDelayed(from, to) {
  from.on("data", (chunk) => setTimeout(() => to.destroyed || to.write(chunk), delayMs));
  from.on("end", () => setTimeout(() => to.destroyed || to.end(), delayMs));
  // A reset, not an orderly end: the other side is cut too (an orderly end was passed on above,
  // and the data before it is still flushed).
  from.on("error", () => setTimeout(() => to.destroy(), delayMs));
}

// Half-open allowed: one side's end must not end the other direction before its data is through.
const server = net.createServer({ noDelay: true, pauseOnConnect: true, allowHalfOpen: true }, (client) => {
  const upstream = net.connect({ host: "127.0.0.1", port: targetPort, noDelay: true,
                                 allowHalfOpen: true });
  pipeDelayed(client, upstream);
  pipeDelayed(upstream, client);
  // SYN out and SYN-ACK back: the client's first bytes wait one round trip.
  setTimeout(() => client.resume(), 2 * delayMs);
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`listening on 127.0.0.1:${server.address().port}\n`);
});
