package com.zelvane.connect.loopback;

/**
 * The codes of the loopback connection library, our own {@code zvDllConnect} that applications develop and test
 * against with no network: the results its operations return, the event codes {@code jniEvent} reports, and the
 * fixed values of its sessions and built-in server. An application's tests compare against these names instead of
 * numbers; the real library has codes of its own, from its maker.
 *
 * <p>Where the peers live: every instance of one process reaches every other by its identity, through memory.
 * With {@link #MESH_KEY}{@code {<absolute folder>}} in the configuration text, the instances initialised after it
 * also reach those of every other process on this machine that names the same folder (connection type
 * {@link #CNNT_MESH}); the built-in server answers each request with {@link #REPLY_PREFIX} and the request text.
 *
 * <p>What the loopback returns, method by method of {@code com.zelvane.connect.zvJniConnect}, where the meaning of
 * a result is the library's:
 * <ul>
 *   <li>{@code jniInitialize(option, identity, ...)}: reads only the identity (1 to {@link #IDENTITY_MAX} bytes,
 *     unique among live instances) and the log callback; the handle is positive.</li>
 *   <li>{@code jniWrite(instance, session, data, prio)}: the last argument is the priority, 0 to 7; the whole array
 *     becomes one message in the peer's queue of that priority, the peer gets one {@link #EV_READ} naming it, and
 *     the result is the count written, {@code data.length}. {@link #ERR_FULL} with nothing queued where that queue
 *     or the peer's events are full ({@link #QUEUE_MESSAGES_MAX}, {@link #QUEUE_BYTES_MAX},
 *     {@link #EVENT_QUEUE_MAX}): write again once the peer has read.</li>
 *   <li>{@code jniRead(instance, session, size, out)}: takes from the oldest message of the queue as many bytes as
 *     {@code size} allows and returns their count; a larger message is read in parts: the rest stays first in its
 *     queue for the next read, and there is no second {@link #EV_READ} for it, so read until the count is below
 *     {@code size} or {@code jniPeek} says 0. 0 when the queue is empty. The queue is {@code out.iPrio} once the
 *     module's switch {@code (InputRecvPrio){1}} is set, and 4 until then.</li>
 *   <li>{@code jniPeek(instance, session, out)}: the bytes left of the oldest message of that queue, 0 if it is
 *     empty; nothing is taken.</li>
 *   <li>{@code jniPend(instance, session, queue)}: the number of messages waiting in that queue (0 to 7), or in all
 *     of them with {@link #PEND_ALL_QUEUES}.</li>
 *   <li>{@code jniEvent(instance, wait, out)}: {@code wait} is in milliseconds, 0 polls; {@link #EV_NONE} when
 *     nothing came within it.</li>
 * </ul>
 *
 * <p>Its log: each line is {@code [zvloopback <identity>] <what happened>}, given to the module's log callback,
 * which writes it to standard output, as the real library's lines are. {@link #LOG_KEY} in the configuration text
 * sends them to standard error or turns them off; tests run by Maven's Surefire, which talks to its forked VM over
 * that VM's standard output, give {@code (LoopbackLog){stderr}} or {@code (LoopbackLog){off}}.
 */
public final class LoopbackCodes {
    private LoopbackCodes() {}

    /** Success; operations that count return the count instead. */
    public static final int OK = 0;
    /** A null pointer, a size below 1, a priority outside 0 to 7, a negative wait or a bad identity. */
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
    /** A LAN scan of this instance is still running. */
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
