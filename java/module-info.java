/** The Java interface to the peer-to-peer connection library zvDllConnect, with its native module. */
module com.zelvane.connect {
    exports com.zelvane.connect;
}
