package com.zelvane.connect;

/**
 * Java interface to the peer-to-peer connection library {@code zvDllConnect}.
 *
 * <p>Every method calls exactly one operation of the library through the native module {@code zvJniConnect}.
 * Handles are ints that only the library interprets: the instance handle is what {@link #jniInitialize} returned,
 * the session handle what {@link #jniOpen} returned; the bridge passes both through unchanged.
 *
 * <p>Results: the library's result passed through unchanged, or one of the bridge's own codes {@link #ERR_BRIDGE}
 * and {@link #ERR_FIELD_MISSING}. What a library result means is the library's to say: 0 is success for most
 * operations, and some return a count (a read's bytes, a scan's items); the methods below say where the module
 * itself reads a result, and what the loopback library returns beside it. No method throws: failures are reported
 * by result only.
 *
 * <p>Out-objects: methods that fill an out-object accept any object whose runtime class has public or private
 * fields of the names and types listed on the method; the nested {@code Out…} classes are ready-made ones. A field
 * that the class lacks (or that has the right name but another type) is skipped, except in the three peer-forwarding
 * readers, which write all of their fields or none. When the library reports failure, the out-object is left exactly
 * as it was. Texts that the library writes are bounded to their buffer or record slot: if the library does not end
 * a text inside it, the Java string holds the slot's bytes and nothing beyond.
 *
 * <p>Arguments: the module reads only what it must convert or check (texts, byte arrays, sizes and out-objects);
 * every handle, option, priority and parameter it passes to the library untouched. What they mean is the
 * library's to say, in its own documentation; each method below says which of its arguments the module reads. The
 * loopback library, which takes the connection library's place in tests, documents what it reads and returns in
 * the class {@code com.zelvane.connect.loopback.LoopbackCodes} of its artifact {@code zvjniconnect-loopback}, beside
 * its codes.
 *
 * <p>All methods may be called from any number of threads at once; the bridge holds no lock and keeps no state
 * between calls except the receive-priority switch set by {@link #jniSetConfig}.
 */
public class zvJniConnect {
    /**
     * A step inside the bridge failed: a null or unreadable argument, a non-positive size, a buffer that could not be
     * allocated, output that could not be created, or a library result that broke its contract (see each method).
     */
    public static final int ERR_BRIDGE = -127;
    /** A peer-forwarding reader's out-object lacks one of the fields it must fill; nothing was written. */
    public static final int ERR_FIELD_MISSING = -3;
    /** The receive priority the bridge uses when it takes none from Java. */
    public static final int DEFAULT_PRIO = 4;

    static {
        NativeModule.ensureAvailability();
    }

    /** Creates an accessor; all state lives in the library, so any number of these may exist. */
    public zvJniConnect() {
    }

    // ----------------------------------------------------------------------------------------------------------
    // Out-objects
    // ----------------------------------------------------------------------------------------------------------

    /** Out-object of {@link #jniEvent}. */
    public static class OutEvent {
        /** An out-object with every field at its default, for a method to fill. */
        public OutEvent() {
        }

        /** The event code. */
        public int iEventNow;
        /** The session the event concerns. */
        public int iSessNow;
        /** The event's priority, 4 if the library gave none. */
        public int iPrio;
    }

    /** Out-object of {@link #jniInfo}. */
    public static class OutInfo {
        /** An out-object with every field at its default, for a method to fill. */
        public OutInfo() {
        }

        /** The peer's identity. */
        public String sPeerID;
        /** The session's public address. */
        public String sAddrPub;
        /** The session's private address. */
        public String sAddrPriv;
        /** The listen identity. */
        public String sListenID;
        /** The connection type. */
        public int iCnntType;
    }

    /** Out-object of {@link #jniRead} and {@link #jniPeek}. */
    public static class OutRead {
        /** An out-object with every field at its default, for a method to fill. */
        public OutRead() {
        }

        /** Priority to read from while the switch is on; the priority the library reported afterwards. */
        public int iPrio;
        /** The bytes received by {@link #jniRead}: a new array of exactly the received length. */
        public byte[] byBuf;
    }

    /** Out-object of {@link #jniServerReply}. */
    public static class OutServerReply {
        /** An out-object with every field at its default, for a method to fill. */
        public OutServerReply() {
        }

        /** The reply text. */
        public String sData;
        /** The reply's parameter. */
        public int iParam;
    }

    /** Out-object of {@link #jniServerNotify}. */
    public static class OutServerNotify {
        /** An out-object with every field at its default, for a method to fill. */
        public OutServerNotify() {
        }

        /** The notification text. */
        public String sData;
    }

    /** Out-object of {@link #jniLanScanResult}. */
    public static class OutLanScanResult {
        /** An out-object with every field at its default, for a method to fill. */
        public OutLanScanResult() {
        }

        /** The nodes found, in the library's order; replaced by a new array on every successful call. */
        public Item[] Result;

        /**
         * One node found by a scan. The bridge creates items without running a constructor, so field
         * initialisers of this class never apply to them.
         */
        public static class Item {
            /** An item with neither identity nor address. The bridge makes its items without calling this. */
            public Item() {
            }

            /** The node's identity. */
            public String sID;
            /** The node's address. */
            public String sAddr;
        }
    }

    /** Out-object of {@link #jniPeerFwdStatus}. */
    public static class OutPeerFwdStatus {
        /** An out-object with every field at its default, for a method to fill. */
        public OutPeerFwdStatus() {
        }

        /** The forwarding status. */
        public int iStatus;
        /** The number of forwarded sessions. */
        public int iSessCount;
    }

    /** Out-object of {@link #jniPeerFwdStatistic}. */
    public static class OutPeerFwdStatistic {
        /** An out-object with every field at its default, for a method to fill. */
        public OutPeerFwdStatistic() {
        }

        /** The forwarding speed. */
        public int iSpeed;
        /** The forwarded byte count. */
        public int iByteCount;
    }

    /** Out-object of {@link #jniPeerFwdStatUsed}. */
    public static class OutPeerFwdStatUsed {
        /** An out-object with every field at its default, for a method to fill. */
        public OutPeerFwdStatUsed() {
        }

        /** The send speed. */
        public int iSendSpeed;
        /** The sent byte count. */
        public int iSendByteCount;
        /** The receive speed. */
        public int iRecvSpeed;
        /** The received byte count. */
        public int iRecvByteCount;
    }

    // ----------------------------------------------------------------------------------------------------------
    // Configuration and instance lifecycle
    // ----------------------------------------------------------------------------------------------------------

    /**
     * Hands the library its configuration text. If the library accepts it (result 0) and the text holds the key
     * {@code (InputRecvPrio)} followed, anywhere after it, by a <code>{</code>, the number after that brace (read like
     * C's {@code atoi}, saturating at the int range; no digits read as 0) becomes the receive-priority switch: non-zero
     * makes {@link #jniRead} and {@link #jniPeek} take the priority from their out-object's {@code iPrio}. Otherwise
     * the switch keeps its value.
     *
     * <p>The module takes no lock, so two calls at once from different threads are not ordered as one: the library
     * may end up holding one call's text while the switch holds the value read from the other's. A program that
     * changes the configuration from several threads orders those calls itself.
     *
     * @param config the configuration text, passed to the library whole; the module reads it only for the switch
     *     (the loopback reads two keys of its own, {@code (LoopbackLog)} for where its log lines go and
     *     {@code (LoopbackMesh)} for a mesh across processes, and refuses a text whose keys it cannot take, whole,
     *     with a log line that says why: the switch then keeps its value too)
     * @return the library's result, or {@link #ERR_BRIDGE} if {@code config} is null (the library is not called)
     */
    public native int jniSetConfig(String config);

    /**
     * Creates a library instance. The library also receives the Java VM and a log callback that writes its log text
     * unchanged to standard output.
     *
     * @param option the leading int, passed to the library untouched (the loopback ignores it)
     * @param s1 first text, passed to the library; must not be null (the loopback: the instance's identity, 1 to
     *     127 bytes, unique among live instances)
     * @param s2 second text, passed to the library; must not be null (the loopback ignores it)
     * @param s3 third text, passed to the library; must not be null (the loopback ignores it)
     * @param s4 accepted and not used: the module neither reads it nor passes it on; may be null
     * @param s5 fifth text, passed to the library; must not be null (the loopback ignores it)
     * @param i1 first of eight ints the module puts untouched into the library's initialisation record (the loopback
     *     ignores the record)
     * @param i2 second int of the record, untouched
     * @param i3 third int of the record, untouched
     * @param i4 fourth int of the record, untouched
     * @param i5 fifth int of the record, untouched
     * @param i6 sixth int of the record, untouched
     * @param i7 seventh int of the record, untouched
     * @param i8 eighth int of the record, untouched
     * @return the instance handle the library wrote when it returned 0; otherwise the library's non-zero result;
     *     {@link #ERR_BRIDGE} if s1, s2, s3 or s5 is null or unreadable (the library is not called)
     */
    public native int jniInitialize(int option, String s1, String s2, String s3, String s4, String s5, int i1, int i2,
            int i3, int i4, int i5, int i6, int i7, int i8);

    /**
     * Ends an instance.
     *
     * @param instance the instance handle, passed to the library untouched
     * @return the library's result
     */
    public native int jniCleanup(int instance);

    /**
     * Asks the library to log in now.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param option passed to the library untouched (the loopback ignores it)
     * @return the library's result
     */
    public native int jniLoginNow(int instance, int option);

    /**
     * The library's version text (at most 128 bytes).
     *
     * @return the text, empty if the library wrote none, or null if the string could not be created
     */
    public native String jniVersion();

    /**
     * The instance's own identity text (at most 128 bytes).
     *
     * @param instance the instance handle, passed to the library untouched
     * @return the text, empty if the library wrote none, or null if the string could not be created
     */
    public native String jniSelf(int instance);

    // ----------------------------------------------------------------------------------------------------------
    // Sessions and events
    // ----------------------------------------------------------------------------------------------------------

    /**
     * Opens a session to a peer.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param peer the peer, as the library names it, passed to the library as a text (the loopback: the identity of
     *     a live instance)
     * @return the session handle the library wrote when it returned 0 (whatever its value); otherwise the library's
     *     non-zero result; {@link #ERR_BRIDGE} if {@code peer} is null (the library is not called)
     */
    public native int jniOpen(int instance, String peer);

    /**
     * Closes a session.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @return the library's result
     */
    public native int jniClose(int instance, int session);

    /**
     * Asks whether a session is connected.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @return the library's result
     */
    public native int jniConnected(int instance, int session);

    /**
     * Fetches an event into {@code out}: int fields {@code iEventNow}, {@code iSessNow} and {@code iPrio} (4 if the
     * library wrote no priority). The receive-priority switch does not apply here.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param wait passed to the library untouched (the loopback: milliseconds to wait, 0 polls)
     * @param out the out-object; written only when the library returns 0
     * @return 0; the library's non-zero result with {@code out} untouched; {@link #ERR_BRIDGE} if {@code out} is null
     *     (the library is not called)
     */
    public native int jniEvent(int instance, int wait, Object out);

    /**
     * Fetches a session's description into {@code out}: String fields {@code sPeerID}, {@code sAddrPub},
     * {@code sAddrPriv}, {@code sListenID} and int field {@code iCnntType}. The library writes each text into a slot
     * of 128, 64, 64 and 128 bytes; a text it did not end inside its slot becomes a string of exactly the slot's
     * bytes, never of what follows the slot.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @param out the out-object; written only when the library returns 0
     * @return 0; the library's non-zero result with {@code out} untouched; {@link #ERR_BRIDGE} if {@code out} is null
     *     (the library is not called) or a string could not be created (that field is left as it was, the others
     *     are written)
     */
    public native int jniInfo(int instance, int session, Object out);

    // ----------------------------------------------------------------------------------------------------------
    // Data transfer
    // ----------------------------------------------------------------------------------------------------------

    /**
     * Sends the whole of {@code data}: the library receives a copy of exactly its bytes and its length. What the
     * result means is the library's: a success code or the count it took, as its documentation says. The loopback
     * returns the count written, {@code data.length}, and queues the bytes as one message.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @param data the bytes to send, copied whole for the library
     * @param option passed to the library untouched (the loopback: the priority to send on, 0 to 7)
     * @return the library's result, unchanged (the loopback: {@code data.length}, or a negative code);
     *     {@link #ERR_BRIDGE} if {@code data} is null, empty or unreadable, or no buffer could be allocated (the
     *     library is not called)
     */
    public native int jniWrite(int instance, int session, byte[] data, int option);

    /**
     * Receives at most {@code size} bytes. The priority read from is 4, or, while the receive-priority switch is on,
     * the value of {@code out}'s int field {@code iPrio}. On a positive result n, {@code out}'s {@code byBuf} becomes
     * a new array of exactly n bytes and {@code iPrio} the priority the library reported. A library that reports more
     * bytes than {@code size} has broken its contract and its buffer cannot be trusted: the result is then
     * {@link #ERR_BRIDGE} with {@code out} untouched, rather than a cut-down count that would pass for data.
     *
     * <p>How a message larger than {@code size} is delivered, and whether more than one event announces it, is the
     * library's to say. The loopback reads it in parts: each read takes as many bytes as fit, the rest stays first
     * in its queue for the next read, and no second read event comes for it: read on until a read returns less
     * than {@code size} (or {@link #jniPeek} returns 0). An empty queue reads 0.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @param size the most bytes to receive: the module refuses a size below 1, and gives the library a buffer of
     *     this size and the size
     * @param out the out-object; written only on a positive result
     * @return the number of bytes received; a non-positive library result with {@code out} untouched (the
     *     loopback: 0 for an empty queue, a negative code for a failure);
     *     {@link #ERR_BRIDGE} if {@code size} is not positive, {@code out} is null or no buffer could be allocated
     *     (the library is not called), or if the library reported more than {@code size} bytes, or if the received
     *     bytes could not be handed to Java ({@code byBuf} is then left as it was, {@code iPrio} is still written)
     */
    public native int jniRead(int instance, int session, int size, Object out);

    /**
     * Asks the library about pending data. The priority is chosen as for {@link #jniRead}; on a positive result
     * {@code out}'s {@code iPrio} becomes the priority the library reported. {@code byBuf} is never touched. What
     * the positive result counts is the library's to say; the loopback returns the bytes left of the oldest message
     * in that queue (all of it, or what earlier reads in parts left), 0 when the queue is empty, and takes nothing.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @param out the out-object; written only on a positive result
     * @return the library's result, unchanged, {@code out} untouched when it is not positive (the loopback: the
     *     bytes left, 0, or a negative code); {@link #ERR_BRIDGE} if {@code out} is null (the library is not called)
     */
    public native int jniPeek(int instance, int session, Object out);

    /**
     * Asks the library what is pending on a session. The module reads neither the option nor the result: both
     * mean what the library says. The loopback counts the messages waiting in the queue the option names (0 to 7),
     * or in all queues with -1, whole or partly read.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param session the session handle, passed to the library untouched
     * @param option passed to the library untouched (the loopback: the queue to count, 0 to 7, or -1 for all)
     * @return the library's result, unchanged (the loopback: the number of messages waiting, or a negative code)
     */
    public native int jniPend(int instance, int session, int option);

    // ----------------------------------------------------------------------------------------------------------
    // Server messaging
    // ----------------------------------------------------------------------------------------------------------

    /**
     * Sends a request text to the server.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param text the request, passed to the library as a text
     * @param param passed to the library untouched (the loopback returns it as the reply's parameter)
     * @return the library's result; {@link #ERR_BRIDGE} if {@code text} is null (the library is not called)
     */
    public native int jniServerRequest(int instance, String text, int param);

    /**
     * Fetches a reply into {@code out}: String field {@code sData}, int field {@code iParam}. The library gets a
     * zero-filled 1024-byte buffer; the text is what it wrote up to the first NUL (at most 1023 bytes), or all 1024
     * bytes if it wrote no NUL. A library that succeeds without writing yields an empty text and parameter 0.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param out the out-object; written only when the library returns 0
     * @return 0; the library's non-zero result with {@code out} untouched; {@link #ERR_BRIDGE} if {@code out} is null
     *     (the library is not called) or the string could not be created ({@code iParam} is still written)
     */
    public native int jniServerReply(int instance, Object out);

    /**
     * Fetches a notification into {@code out}'s String field {@code sData}. The library gets a zero-filled
     * 2048-byte buffer; the text is what it wrote up to the first NUL (at most 2047 bytes), or all 2048 bytes if it
     * wrote no NUL.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param out the out-object; written only when the library returns 0
     * @return 0 (also when the class has no {@code sData}); the library's non-zero result with {@code out} untouched;
     *     {@link #ERR_BRIDGE} if {@code out} is null (the library is not called) or the string could not be created
     */
    public native int jniServerNotify(int instance, Object out);

    // ----------------------------------------------------------------------------------------------------------
    // LAN scan
    // ----------------------------------------------------------------------------------------------------------

    /**
     * Starts a scan of the local network.
     *
     * @param instance the instance handle, passed to the library untouched
     * @return the library's result
     */
    public native int jniLanScanStart(int instance);

    /**
     * Fetches what the scan found into {@code out}'s field {@code Result}, of type
     * {@link OutLanScanResult.Item}{@code []}: a new array of one item per node, in the library's order, also when
     * there are none. The library is given room for 32 nodes.
     *
     * <p>Items are of the class named {@code com.zelvane.connect.zvJniConnect$OutLanScanResult$Item}, whichever
     * class that name resolves to, created without running a constructor. Each gets {@code sID}, the node's identity
     * (at most 128 bytes), and {@code sAddr}, its address (at most 64 bytes): a text that the library did not end
     * inside its slot holds the slot's bytes and nothing beyond. A field that the item class lacks is left out of
     * every item; an item or string that could not be created leaves its element or field null without changing
     * the result.
     *
     * <p>A count above 32 from the library is refused with {@link #ERR_BRIDGE} and {@code out} untouched: the
     * library claimed more nodes than it was given room for, so its answer is not passed on as if it were sound,
     * and a negative result keeps meaning that {@code Result} was not replaced.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param out the out-object; written only when the library's result is from 0 to 32
     * @return the number of items; a negative library result with {@code out} untouched; {@link #ERR_BRIDGE} with
     *     {@code out} untouched if {@code out} is null (the library is not called), if the library's count is above
     *     32, if the class lacks {@code Result} or the item class cannot be found, or if the array could not be
     *     created
     */
    public native int jniLanScanResult(int instance, Object out);

    // ----------------------------------------------------------------------------------------------------------
    // Peer forwarding
    // ----------------------------------------------------------------------------------------------------------

    /**
     * Reads the forwarding status into {@code out}'s int fields {@code iStatus} and {@code iSessCount}: both or none.
     * A field of another type, or a static one, counts as missing. The library's out-ints start at 0, so a library
     * that succeeds without writing them stores 0 in every field.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param out the out-object
     * @return 0; the library's non-zero result with {@code out} untouched; {@link #ERR_FIELD_MISSING} with nothing
     *     written if the class lacks a field; {@link #ERR_BRIDGE} if {@code out} is null (the library is not called)
     */
    public native int jniPeerFwdStatus(int instance, Object out);

    /**
     * Reads the forwarding statistic into {@code out}'s int fields {@code iSpeed} and {@code iByteCount}: both or
     * none.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param out the out-object
     * @return as {@link #jniPeerFwdStatus}
     */
    public native int jniPeerFwdStatistic(int instance, Object out);

    /**
     * Reads the forwarding usage into {@code out}'s int fields {@code iSendSpeed}, {@code iSendByteCount},
     * {@code iRecvSpeed} and {@code iRecvByteCount}: all or none.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param out the out-object
     * @return as {@link #jniPeerFwdStatus}
     */
    public native int jniPeerFwdStatUsed(int instance, Object out);

    /**
     * Configures peer forwarding.
     *
     * @param instance the instance handle, passed to the library untouched
     * @param a passed to the library untouched (the loopback: non-zero turns forwarding on)
     * @param b passed to the library untouched (the loopback keeps it unused)
     * @param c passed to the library untouched (likewise)
     * @param d passed to the library untouched (likewise)
     * @param text passed to the library as a text (the loopback keeps it unused)
     * @return the library's result; {@link #ERR_BRIDGE} if {@code text} is null (the library is not called)
     */
    public native int jniPeerFwdCfg(int instance, int a, int b, int c, int d, String text);
}
