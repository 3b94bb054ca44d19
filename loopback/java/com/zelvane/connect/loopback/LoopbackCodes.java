package com.zelvane.connect.loopback;

/**
 * The codes of the loopback connection library, the in-process {@code zvDllConnect} that applications develop and
 * test against with no network: the results its operations return, the event codes {@code jniEvent} reports, and
 * the fixed values of its sessions and built-in server. An application's tests compare against these names
 * instead of numbers; the real library has codes of its own.
 *
 * <p>Every instance lives in one process: two instances started with different identities reach each other, and
 * the built-in server answers each request with {@link #REPLY_PREFIX} and the request text.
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
    /** The library's version text. */
    public static final String VERSION_TEXT = "zvloopback 1.0.0";
}
