/** The codes of the loopback connection library as Java constants, for applications' tests. */
module com.zelvane.connect.loopback {
    exports com.zelvane.connect.loopback;
}
