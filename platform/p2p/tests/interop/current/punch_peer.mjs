// Independent libp2p peer of a current release for the hole-punching tests. Listens on the port
// given as the first argument on every interface; then, as the second says, dials the relayed
// address given third ("dial"), or listens on that relay's circuit ("listen") and reports the
// circuit address once the relay granted it ("reserved"). A fourth argument is an address it
// announces as its own (a public address is announced only once confirmed, else). Reports each
// connection (with its direction) as JSON lines on stdout; exits when stdin closes or after 40 s.
// Runs behind prelude.mjs, with the packages of this directory.

const { multiaddr } = await import('@multiformats/multiaddr')
const { circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')
const { dcutr } = await import('@libp2p/dcutr')

const [port, mode, address, announce] = process.argv.slice(1)
const listen = [`/ip4/0.0.0.0/tcp/${port}`]
if (mode === 'listen') listen.push(address)

const node = await createLibp2p({
  addresses: { listen, ...(announce ? { appendAnnounce: [announce] } : {}) },
  transports: [tcp(), circuitRelayTransport()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  services: { identify: identify(), dcutr: dcutr() },
})
node.addEventListener('connection:open', (e) => {
  const c = e.detail
  say({ event: 'connection', peer: c.remotePeer.toString(), addr: c.remoteAddr.toString(), direction: c.direction })
})
say({ event: 'listening', peer: node.peerId.toString() })
if (mode === 'listen') {
  let reported = false
  const report = () => {
    const circuit = node.getMultiaddrs().find((a) => a.toString().includes('/p2p-circuit'))
    if (circuit && !reported) {
      reported = true
      say({ event: 'reserved', addr: circuit.toString() })
    }
  }
  node.addEventListener('self:peer:update', report)
  report()
} else {
  try {
    await node.dial(multiaddr(address))
    say({ event: 'relayed' })
  } catch (err) {
    say({ event: 'error', message: String(err) })
  }
}
stopOnStdinEnd(node, 40000)
