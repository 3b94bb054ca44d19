package com.example.loopback;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.zelvane.connect.zvJniConnect;
import org.junit.jupiter.api.Test;

/** The modular project's tests run where its module runs: the loader is then the named module, not a class path jar. */
class ModulePathTest {
    @Test
    void theLoaderRunsAsItsModule() {
        assertEquals("com.zelvane.connect", zvJniConnect.class.getModule().getName());
        assertEquals("com.example.app", ModulePathTest.class.getModule().getName());
    }
}
