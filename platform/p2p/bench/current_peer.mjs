// A current release of the independent libp2p implementation, for the benchmarks that run it side
// by side with ours on 127.0.0.1. Every transfer is `total` bytes on /bench/sink/1.0.0, either on
// one stream in 256 KiB writes (`frame` = 0) or as frames of `frame` bytes, one per fresh stream,
// each handed over in one write. Modes (the last arguments):
//   sink TOTAL          listens; reports "listening", then "received" once TOTAL bytes came in
//   send ADDR TOTAL FRAME   dials ADDR, reports "connected", sends at the line "go" on stdin,
//                       reports "sent" once every stream is closed
//   self TOTAL FRAME    two nodes in this process, one sending to the other; reports "done" with
//                       the seconds from the first write to the last byte read
// Runs behind the interop tests' prelude.mjs, with the packages of the current release.

const { multiaddr } = await import('@multiformats/multiaddr')
const PROTOCOL = '/bench/sink/1.0.0'
const CHUNK = 256 * 1024

const node = () => createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
})

const sink = async (total, onDone) => {
  const receiver = await node()
  let received = 0
  await receiver.handle(PROTOCOL, async (stream) => {
    for await (const chunk of stream) {
      received += chunk.byteLength
      if (received === total) onDone()
    }
  }, { maxInboundStreams: 256 })
  return receiver
}

const write = async (stream, bytes) => {
  if (!stream.send(bytes)) await stream.onDrain()
}

const send = async (sender, target, total, frame) => {
  if (frame === 0) {
    const stream = await sender.dialProtocol(target, PROTOCOL)
    const chunk = Buffer.alloc(CHUNK, 0x5a)
    for (let sent = 0; sent < total; sent += CHUNK) await write(stream, chunk.subarray(0, Math.min(CHUNK, total - sent)))
    await stream.close()
    return
  }
  const body = Buffer.alloc(frame, 0x5a)
  for (let sent = 0; sent < total; sent += frame) {
    const stream = await sender.dialProtocol(target, PROTOCOL, { maxOutboundStreams: 256 })
    await write(stream, body)
    await stream.close()
  }
}

const args = process.argv.slice(process.argv.findIndex((a) => ['sink', 'send', 'self'].includes(a)))
const mode = args[0]
if (mode === 'sink') {
  const receiver = await sink(Number(args[1]), () => say({ event: 'received' }))
  say({ event: 'listening', peer: receiver.peerId.toString(), addr: receiver.getMultiaddrs()[0].toString() })
  stopOnStdinEnd(receiver, 600000)
} else if (mode === 'send') {
  const sender = await node()
  const target = multiaddr(args[1])
  await sender.dial(target)
  say({ event: 'connected' })
  const lines = process.stdin
  lines.setEncoding('utf8')
  await new Promise((resolve) => lines.on('data', (d) => { if (d.includes('go')) resolve() }))
  try {
    await send(sender, target, Number(args[2]), Number(args[3]))
    say({ event: 'sent' })
  } catch (err) {
    say({ event: 'error', message: String(err) })
  }
  stopOnStdinEnd(sender, 600000)
} else {
  const total = Number(args[1])
  let finished
  const done = new Promise((resolve) => { finished = resolve })
  const receiver = await sink(total, () => finished())
  const sender = await node()
  await sender.dial(receiver.getMultiaddrs()[0])
  const started = process.hrtime.bigint()
  await send(sender, receiver.getMultiaddrs()[0], total, Number(args[2]))
  await done
  const seconds = Number(process.hrtime.bigint() - started) / 1e9
  say({ event: 'done', seconds: String(seconds) })
  await sender.stop()
  await receiver.stop()
  process.exit(0)
}
