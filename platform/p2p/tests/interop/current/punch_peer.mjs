// Independent libp2p peer of a current release for the hole-punching test. Listens on the port
// given as the last-but-one argument on every interface and dials the relayed address given last;
// reports each connection (with whether it is relayed) as JSON lines on stdout; exits when stdin
// closes or after 40 s.
// Runs behind prelude.mjs, with the packages of this directory.

const { multiaddr } = await import('@multiformats/multiaddr')
const { circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')
const { dcutr } = await import('@libp2p/dcutr')

const port = process.argv[process.argv.length - 2]
const target = multiaddr(process.argv[process.argv.length - 1])

const node = await createLibp2p({
  addresses: { listen: [`/ip4/0.0.0.0/tcp/${port}`] },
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
try {
  await node.dial(target)
  say({ event: 'relayed' })
} catch (err) {
  say({ event: 'error', message: String(err) })
}
stopOnStdinEnd(node, 40000)
