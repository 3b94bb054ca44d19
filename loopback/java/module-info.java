/**
 * The codes of the loopback connection library as Java constants, for applications' tests, and the JUnit Jupiter
 * kit that runs tests on the loopback.
 */
module com.zelvane.connect.loopback {
    // The kit's methods take and return the module's out-objects and JUnit's types.
    requires transitive com.zelvane.connect;
    // For the kit alone, which a test that uses it has already; not transitive, so that an application that
    // takes only the codes compiles without JUnit.
    requires static org.junit.jupiter.api;
    requires java.management;
    exports com.zelvane.connect.loopback;
    exports com.zelvane.connect.loopback.junit;
}
