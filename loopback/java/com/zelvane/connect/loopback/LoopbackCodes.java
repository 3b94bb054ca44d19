package com.zelvane.connect.loopback;

/**
 * The loopback connection library, our own {@code zvDllConnect} that applications develop and test against with no
 * network, and its codes: the results its operations return, the event codes {@code jniEvent} reports, and the
 * fixed values of its sessions and built-in server. An application's tests compare against these names instead of
 * numbers; the real library has codes of its own, from its maker. The loopback is taken instead of the real library
 * with {@code -Dzv.connect.library=loopback} and this artifact, {@code com.zelvane:zvjniconnect-loopback}, on the
 * class path.
 *
 * <h2>Where the peers live</h2>
 *
 * <p>Every instance of one process reaches every other by its identity, through memory. With
 * {@link #MESH_KEY}{@code {<absolute folder>}} in the configuration text, the instances initialised after it also
 * reach those of every other process on this machine that names the same folder (connection type
 * {@link #CNNT_MESH}), as long as the folder and every folder above it may be changed by nobody but this account
 * (and root): a folder others may write to, {@code /tmp} itself among them, is refused, and so is one of another
 * account, a relative path, an empty one and a read-only one. The mesh is there on Linux only.
 *
 * <h2>Configuration</h2>
 *
 * <p>{@code jniSetConfig} hands the loopback the whole text. It reads two keys of its own and nothing else (the
 * module itself reads {@code (InputRecvPrio)}): {@link #LOG_KEY} followed by <code>{stdout}</code>,
 * <code>{stderr}</code> or <code>{off}</code>, where its log lines go; and {@link #MESH_KEY} followed by
 * <code>{</code>a folder<code>}</code>, the mesh. A text is taken whole or not at all: one the loopback refuses
 * returns {@link #ERR_ARGUMENT} and changes nothing, not even the module's receive-priority switch, and one log line
 * says why ({@code configuration refused, nothing in it applied: (LoopbackMesh){/tmp}: others may write to /tmp}):
 * on every live instance, or, with none live, on the next instance to start. A program that asked for the mesh and
 * was refused would otherwise run in one process and find nobody else; check the result.
 *
 * <h2>What the loopback does, method by method</h2>
 *
 * <p>Beside each method of {@code com.zelvane.connect.zvJniConnect}: what the loopback reads of its arguments, what
 * it returns and writes, and the codes it may return. Every method of an instance returns {@link #ERR_INSTANCE}
 * for a handle that is not live, and every method of a session {@link #ERR_SESSION} for a session the instance does
 * not have; the module's own codes ({@code ERR_BRIDGE}, {@code ERR_FIELD_MISSING}) are its own, on every method.
 *
 * <table>
 * <caption>The 24 methods on the loopback</caption>
 * <tr><th scope="col">method</th><th scope="col">what the loopback reads, returns and writes</th>
 * <th scope="col">its codes</th></tr>
 * <tr><td>{@code jniSetConfig}</td><td>the keys above; 0 when the text is taken</td>
 * <td>{@link #ERR_ARGUMENT}: the text is refused whole</td></tr>
 * <tr><td>{@code jniInitialize}</td><td>reads only the identity {@code s1} and the module's log callback; returns
 * the new instance's handle, positive (1, 2, 3, and after 2147483647 from 1 again, passing over those in use)</td>
 * <td>{@link #ERR_ARGUMENT}: an identity empty or longer than {@value #IDENTITY_MAX} bytes;
 * {@link #ERR_DUPLICATE}: a live instance has it (in the mesh: of any process); {@link #ERR_BUSY}: the process is
 * in another folder's mesh; {@link #ERR_INTERNAL}: the mesh's socket, thread or claim could not be made;
 * {@link #ERR_FULL}: every handle is in use</td></tr>
 * <tr><td>{@code jniCleanup}</td><td>closes every session of the instance (each peer gets {@link #EV_CLOSE}) and
 * ends it; its identity is free again. A {@code jniEvent} waiting on it in another thread returns
 * {@link #ERR_INSTANCE} at once</td><td>{@link #ERR_INSTANCE}</td></tr>
 * <tr><td>{@code jniLoginNow}</td><td>0, and the log line {@code logged in}; the option is not read</td>
 * <td>{@link #ERR_INSTANCE}</td></tr>
 * <tr><td>{@code jniVersion}</td><td>{@value #VERSION_TEXT}</td><td>none</td></tr>
 * <tr><td>{@code jniSelf}</td><td>the instance's identity; an empty text for a handle that is not live</td>
 * <td>none: the text is all the method returns</td></tr>
 * <tr><td>{@code jniOpen}</td><td>a session to the live instance with the identity given (the instance itself
 * too), in this process or, in the mesh, any other; returns this side's session handle, positive. Both sides get
 * {@link #EV_CONNECT}, each naming its own handle</td><td>{@link #ERR_NO_PEER}: no live instance has the identity
 * (in the mesh: or its process did not answer within 5 seconds); {@link #ERR_FULL}: either side's events are full,
 * or every handle is in use</td></tr>
 * <tr><td>{@code jniClose}</td><td>ends this side of the session; the peer, if still connected, gets
 * {@link #EV_CLOSE} and may still read what it was sent</td><td>{@link #ERR_INSTANCE}, {@link #ERR_SESSION}</td>
 * </tr>
 * <tr><td>{@code jniConnected}</td><td>1 while the session is connected, 0 once the peer has closed its side</td>
 * <td>{@link #ERR_INSTANCE}, {@link #ERR_SESSION}</td></tr>
 * <tr><td>{@code jniEvent}</td><td>the oldest event; {@code wait} is in milliseconds (0 polls). Writes
 * {@code iEventNow}, an {@code EV_} code ({@link #EV_NONE} when nothing came within the wait); {@code iSessNow}, the
 * session for {@link #EV_CONNECT}, {@link #EV_CLOSE} and {@link #EV_READ}, and 0 for {@link #EV_NONE} and for
 * server and scan events; {@code iPrio}, for {@link #EV_READ} the queue the message is in, for the others
 * {@value #EVENT_PRIO}</td><td>{@link #ERR_ARGUMENT}: a negative wait; {@link #ERR_INSTANCE}: also when the
 * instance is cleaned up during the wait</td></tr>
 * <tr><td>{@code jniInfo}</td><td>writes {@code sPeerID}, the peer's identity; {@code sAddrPub},
 * {@code loopback:<peer instance>}; {@code sAddrPriv}, {@code loopback:<peer instance>.<peer session>} (across the
 * mesh both with {@code <pid>/} before the instance); {@code sListenID}, this instance's own identity;
 * {@code iCnntType}, {@link #CNNT_LOOPBACK} or {@link #CNNT_MESH}</td>
 * <td>{@link #ERR_INSTANCE}, {@link #ERR_SESSION}</td></tr>
 * <tr><td>{@code jniWrite}</td><td>the last argument is the priority, 0 to 7; the whole array becomes one message
 * in the peer's queue of that priority, the peer gets one {@link #EV_READ} naming it, and the result is the count
 * written, {@code data.length}</td><td>{@link #ERR_ARGUMENT}: a priority outside 0 to 7; {@link #ERR_CLOSED}: the
 * peer has closed the session; {@link #ERR_FULL}: that queue or the peer's events are full, nothing was queued:
 * write again once the peer has read; {@link #ERR_TOO_LONG}: in the mesh, a message larger than one peer process
 * may have held at once, which could never cross</td></tr>
 * <tr><td>{@code jniRead}</td><td>takes from the oldest message of the queue as many bytes as {@code size} allows
 * and returns their count, 0 when the queue is empty; the rest of a larger message stays first in its queue for
 * the next read, with no second {@link #EV_READ}: read until the count is below {@code size} or {@code jniPeek}
 * says 0. The queue is {@code out.iPrio} once the module's switch {@code (InputRecvPrio){1}} is set, 4 until
 * then</td><td>{@link #ERR_ARGUMENT}: a queue outside 0 to 7</td></tr>
 * <tr><td>{@code jniPeek}</td><td>the bytes left of the oldest message of that queue (chosen as for
 * {@code jniRead}), 0 if it is empty; nothing is taken</td><td>{@link #ERR_ARGUMENT}: a queue outside 0 to 7</td>
 * </tr>
 * <tr><td>{@code jniPend}</td><td>the number of messages waiting in the queue the option names (0 to 7), or in all
 * of them with {@link #PEND_ALL_QUEUES}, whole or partly read</td><td>{@link #ERR_ARGUMENT}: an option outside
 * -1 to 7</td></tr>
 * <tr><td>{@code jniServerRequest}</td><td>queues the request and returns 0; the built-in server answers on the
 * library's own thread with the reply {@link #REPLY_PREFIX} and the text, whose parameter is {@code param},
 * announced by {@link #EV_SERVER_REPLY}. A request that starts with {@link #NOTIFY_REQUEST} also becomes, for every
 * other live instance (in the mesh: of every process), the notification of the sender's identity,
 * {@link #NOTIFY_SEPARATOR} and the rest of the text, announced by {@link #EV_SERVER_NOTIFY}</td>
 * <td>{@link #ERR_TOO_LONG}: a text longer than {@value #REQUEST_MAX} bytes; {@link #ERR_FULL}: the events of an
 * instance that would be told are full; {@link #ERR_INTERNAL}: the server's thread could not start, and the
 * request is never answered</td></tr>
 * <tr><td>{@code jniServerReply}</td><td>the oldest waiting reply into {@code sData} and its parameter into
 * {@code iParam}</td><td>{@link #ERR_EMPTY}: none is waiting</td></tr>
 * <tr><td>{@code jniServerNotify}</td><td>the oldest waiting notification into {@code sData}</td>
 * <td>{@link #ERR_EMPTY}: none is waiting</td></tr>
 * <tr><td>{@code jniLanScanStart}</td><td>starts a scan, finished on the library's own thread with
 * {@link #EV_LAN_SCAN_DONE} (in the mesh once every process has answered, or after a second)</td>
 * <td>{@link #ERR_BUSY}: a scan of this instance still runs; {@link #ERR_FULL}: its events are full;
 * {@link #ERR_INTERNAL}: the thread could not start</td></tr>
 * <tr><td>{@code jniLanScanResult}</td><td>the last finished scan, one item per other live instance at that time:
 * {@code sAddr} {@code loopback:<handle>} ({@code loopback:<pid>/<handle>} in another process), {@code sID} its
 * identity; this process's in handle order, then the other processes'. The caller is left out, and the list stops
 * at 32 others, silently; no items before any scan</td><td>{@link #ERR_INSTANCE}</td></tr>
 * <tr><td>{@code jniPeerFwdStatus}</td><td>{@code iStatus} 1 while forwarding is on, else 0; {@code iSessCount}
 * the instance's connected sessions</td><td>{@link #ERR_INSTANCE}</td></tr>
 * <tr><td>{@code jniPeerFwdStatistic}</td><td>{@code iByteCount} the bytes this instance's sessions sent and
 * received; {@code iSpeed} that count in bytes per second, averaged over the time since the instance started.
 * Both stop at 2147483647</td><td>{@link #ERR_INSTANCE}</td></tr>
 * <tr><td>{@code jniPeerFwdStatUsed}</td><td>{@code iSendByteCount} the bytes written by this instance and
 * {@code iRecvByteCount} those that arrived for it; {@code iSendSpeed} and {@code iRecvSpeed} each in bytes per
 * second since the instance started. All stop at 2147483647</td><td>{@link #ERR_INSTANCE}</td></tr>
 * <tr><td>{@code jniPeerFwdCfg}</td><td>keeps what it is given; {@code a} non-zero turns forwarding on,
 * {@code b}, {@code c}, {@code d} and the text are kept and not used</td><td>{@link #ERR_INSTANCE}</td></tr>
 * </table>
 *
 * <h2>Limits</h2>
 *
 * <p>What waits to be taken is bounded, so that a reader that falls behind cannot make the library grow without
 * end; a call that would pass a limit returns {@link #ERR_FULL} and adds nothing.
 * <ul>
 *   <li>Identities: 1 to {@value #IDENTITY_MAX} bytes, unique among live instances (in the mesh, of every
 *     process).</li>
 *   <li>Queues: one per priority and session, of at most {@value #QUEUE_MESSAGES_MAX} messages and
 *     {@value #QUEUE_BYTES_MAX} unread bytes; events: at most {@value #EVENT_QUEUE_MAX} waiting per instance,
 *     counting those its accepted requests and scans will post. A close event is never refused.</li>
 *   <li>Message sizes: a write is one message of any length the array has; an empty queue takes a message larger
 *     than its byte limit. A server request is at most {@value #REQUEST_MAX} bytes, so a reply (the prefix and the
 *     request) and a notification (an identity, the separator and the request's rest) fit the module's buffers.</li>
 *   <li>Scans: one running per instance; a result of at most 32 others.</li>
 * </ul>
 *
 * <h2>Order</h2>
 *
 * <p>Each queue keeps the order its messages were written in, and nothing orders one queue against another: a read
 * takes from the queue it names, so a message written on priority 0 after one on priority 5 is read first by a
 * reader that reads priority 0 first. The events come in the order things happened, each {@link #EV_READ} naming
 * its queue: a reader that reads the queue each event names reads the messages in the order they were written.
 *
 * <h2>Log</h2>
 *
 * <p>Each line is {@code [zvloopback <identity>] <what happened>}, given to the module's log callback, which writes
 * it to standard output, as the real library's lines are. {@link #LOG_KEY} in the configuration text sends them to
 * standard error or turns them off; tests run by Maven's Surefire, which talks to its forked VM over that VM's
 * standard output, give {@code (LoopbackLog){stderr}} or {@code (LoopbackLog){off}}.
 */
public final class LoopbackCodes {
    private LoopbackCodes() {}

    /** Success; operations that count return the count instead. */
    public static final int OK = 0;
    /**
     * A null pointer, a size below 1, a priority outside 0 to 7, a negative wait or a bad identity; or a
     * configuration text refused whole, with a log line that says why.
     */
    public static final int ERR_ARGUMENT = -10;
    /** No live instance has that handle. */
    public static final int ERR_INSTANCE = -11;
    /** No session with that handle on that instance. */
    public static final int ERR_SESSION = -12;
    /** Another live instance already has that identity. */
    public static final int ERR_DUPLICATE = -13;
    /** No live instance has the identity asked for. */
    public static final int ERR_NO_PEER = -14;
    /** The peer has closed the session. */
    public static final int ERR_CLOSED = -15;
    /** No server reply or notification is waiting. */
    public static final int ERR_EMPTY = -16;
    /** A request text too long, or a buffer too small for the waiting text. */
    public static final int ERR_TOO_LONG = -17;
    /** A LAN scan of this instance is still running; or an instance of a process already in another folder's mesh. */
    public static final int ERR_BUSY = -18;
    /** Out of memory or another failure inside the library. */
    public static final int ERR_INTERNAL = -19;
    /** A queue the call would add to is full, or every handle is in use; nothing was added. */
    public static final int ERR_FULL = -20;

    /** Event: nothing happened within the wait. */
    public static final int EV_NONE = 0;
    /** Event: a session was opened; both sides get one, each with its own session handle. */
    public static final int EV_CONNECT = 1;
    /** Event: the peer closed the session or ended its instance. */
    public static final int EV_CLOSE = 2;
    /** Event: a message arrived; the event's priority names the queue to read. */
    public static final int EV_READ = 3;
    /** Event: a server reply is waiting. */
    public static final int EV_SERVER_REPLY = 4;
    /** Event: a server notification is waiting. */
    public static final int EV_SERVER_NOTIFY = 5;
    /** Event: the LAN scan has finished and its result can be fetched. */
    public static final int EV_LAN_SCAN_DONE = 6;

    /** Message priorities run from 0 to 7, one queue each per session. */
    public static final int PRIO_COUNT = 8;
    /** The priority of events that concern no queue. */
    public static final int EVENT_PRIO = 4;
    /** Pend option that counts the messages of every queue. */
    public static final int PEND_ALL_QUEUES = -1;
    /** Connection type: both ends in the same process. */
    public static final int CNNT_LOOPBACK = 1;
    /** Connection type: the peer is another process of the mesh. */
    public static final int CNNT_MESH = 2;
    /** The mesh's wire version; processes that speak another one refuse each other. */
    public static final int MESH_PROTOCOL = 1;
    /** The configuration key of the mesh, followed by {@code {<absolute folder>}}. */
    public static final String MESH_KEY = "(LoopbackMesh)";
    /**
     * The configuration key that says where the loopback's own log lines go, followed by {@code {stdout}},
     * {@code {stderr}} or {@code {off}}: {@code jniSetConfig("(InputRecvPrio){1}(LoopbackLog){off}")}. Each
     * configuration text sets it anew; a text without the key sends the lines through the module's log callback
     * again, to standard output.
     */
    public static final String LOG_KEY = "(LoopbackLog)";
    /** {@link #LOG_KEY}'s value for the default: the lines go through the module's log callback to standard output. */
    public static final String LOG_STDOUT = "stdout";
    /**
     * {@link #LOG_KEY}'s value that has the library write its lines to the process's standard error itself, never
     * to standard output (which a test runner such as Maven's Surefire may use as its channel to the forked VM).
     */
    public static final String LOG_STDERR = "stderr";
    /** {@link #LOG_KEY}'s value that turns the library's log lines off. */
    public static final String LOG_OFF = "off";
    /** The longest identity in bytes. */
    public static final int IDENTITY_MAX = 127;
    /** The longest server request text in bytes. */
    public static final int REQUEST_MAX = 1000;
    /** The most messages one priority queue of a session holds; a write past it is refused with ERR_FULL. */
    public static final int QUEUE_MESSAGES_MAX = 4096;
    /** The most unread bytes one priority queue holds (8 MiB); an empty queue takes a message of any size. */
    public static final int QUEUE_BYTES_MAX = 8 << 20;
    /** The most events waiting for one instance, counting those its accepted requests and scans will post. */
    public static final int EVENT_QUEUE_MAX = 65536;
    /** A server reply is this prefix followed by the request text. */
    public static final String REPLY_PREFIX = "echo: ";
    /** A server request starting with this text is also sent to every other instance as a notification. */
    public static final String NOTIFY_REQUEST = "notify:";
    /** A notification is the sender's identity, this separator, and the request text after {@link #NOTIFY_REQUEST}. */
    public static final String NOTIFY_SEPARATOR = ": ";
    /** The library's version text. */
    public static final String VERSION_TEXT = "zvloopback 1.0.0";
}
