package com.zelvane.connect.testing;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.regex.Pattern;

/**
 * What the JNI checker, the VM or a sanitizer prints when something went wrong, for the output of a VM a test
 * starts itself: the build's one list (ZV_JVM_COMPLAINTS in cmake/JUnit.cmake), which it hands to every test VM in
 * the environment variable of that name, one alternative of a regular expression per complaint.
 */
public final class VmComplaints {
    private static final Pattern ANY;

    static {
        String list = System.getenv("ZV_JVM_COMPLAINTS");
        assertNotNull(list, "ZV_JVM_COMPLAINTS is not set: run the tests through CTest");
        ANY = Pattern.compile(list);
    }

    private VmComplaints() {
    }

    /** Whether {@code output} holds any complaint. */
    public static boolean in(String output) {
        return ANY.matcher(output).find();
    }

    /** Fails, showing {@code output}, when it holds any complaint. */
    public static void assertNone(String output) {
        assertFalse(in(output), output);
    }
}
