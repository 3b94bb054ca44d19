/** An application that names both modules, as a modular application would. */
module app {
    requires com.zelvane.connect;
    requires com.zelvane.connect.loopback;
}
