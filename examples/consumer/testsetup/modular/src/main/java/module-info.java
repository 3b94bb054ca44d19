// A modular application: Surefire then runs its tests on the module path, where
// the loader is the module com.zelvane.connect, not the class path's unnamed one.
module com.example.app {
    requires com.zelvane.connect;
}
