// Third-party ISO-on-TCP peer (npm "iso-on-tcp") for the library's interoperation test.
// Talks line by line on stdout:
//   node peer.js listen                           -> "PORT <n>", then per partner "MSG <hex>" per TSDU, "CLOSED"
//   node peer.js call <port> <srcTSAP> <dstTSAP>  -> "CONNECTED", "MSG <hex>" per TSDU, "CLOSED"
// Lines on stdin ("<hex>") are sent as one TSDU each; "END" closes.
'use strict';
const net = require('net');
const readline = require('readline');
const { ISOOnTCPClient, createConnection } = require('iso-on-tcp');

const say = (line) => process.stdout.write(line + '\n');

function serve(client) {
    client.on('message', (msg) => say('MSG ' + Buffer.from(msg.payload).toString('hex')));
    client.on('connect', () => say('CONNECTED'));
    client.on('error', (e) => say('ERROR ' + e.message));
    client.on('close', () => say('CLOSED'));
    readline.createInterface({ input: process.stdin }).on('line', (line) => {
        if (line === 'END')
            client.close();
        else
            client.write(Buffer.from(line, 'hex'));
    });
}

const [mode, ...args] = process.argv.slice(2);
if (mode === 'listen') {
    const server = net.createServer((socket) => {
        const client = new ISOOnTCPClient(socket, { srcTSAP: 0x5654, dstTSAP: 0x434c });
        serve(client);
    });
    server.listen(0, '127.0.0.1', () => say('PORT ' + server.address().port));
} else if (mode === 'call') {
    const client = createConnection({
        host: '127.0.0.1',
        port: Number(args[0]),
        srcTSAP: Number(args[1]),
        dstTSAP: Number(args[2]),
    });
    serve(client);
} else {
    say('ERROR usage');
    process.exit(2);
}
