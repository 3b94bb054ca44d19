package com.zelvane.connect.loopback.junit;

import static com.zelvane.connect.loopback.LoopbackCodes.IDENTITY_MAX;
import static org.junit.jupiter.api.Assertions.*;

import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The identity a name stands for: unique by pid and serial, the test's name cut to the loopback's limit. */
class KitIdentities {
    static final String LONG_TEST = "T." + "m".repeat(200);

    static Stream<Arguments> identities() {
        String fits = "n".repeat(IDENTITY_MAX - "@1.2".length() - 1);  // leaves room for the space alone
        return Stream.of(
                Arguments.of("alice", 1234, 7, "Test.method", "alice@1234.7 Test.method"),
                Arguments.of("alice", 1234, 8, "Test.method", "alice@1234.8 Test.method"),
                Arguments.of("alice", 1235, 7, "Test.method", "alice@1235.7 Test.method"),
                Arguments.of("alice", 1, 2, LONG_TEST, "alice@1.2 " + LONG_TEST.substring(0, IDENTITY_MAX - 10)),
                Arguments.of("alice", 1, 2, "T." + "m".repeat(IDENTITY_MAX - 12),
                        "alice@1.2 T." + "m".repeat(IDENTITY_MAX - 12)),
                // Two-byte characters: the cut falls between characters, never inside one.
                Arguments.of("a", 1, 2, "é".repeat(100), "a@1.2 " + "é".repeat((IDENTITY_MAX - 6) / 2)),
                Arguments.of("é", 1, 2, "x", "é@1.2 x"),
                Arguments.of(" alice ", 1, 2, "x", " alice @1.2 x"),
                Arguments.of(fits, 1, 2, "Test.method", fits + "@1.2"));
    }

    @ParameterizedTest(name = "{0}@{1}.{2} {3}")
    @MethodSource("identities")
    void aNameBecomesAnIdentityWithinTheLimit(String name, long pid, long serial, String test, String expected) {
        String id = LoopbackKit.identity(name, pid, serial, test);
        assertEquals(expected, id);
        assertTrue(id.getBytes(StandardCharsets.UTF_8).length <= IDENTITY_MAX, id);
    }

    static Stream<Arguments> refused() {
        return Stream.of(
                Arguments.of(""),
                Arguments.of("n".repeat(IDENTITY_MAX - "@1.2".length())),
                Arguments.of("é".repeat(IDENTITY_MAX / 2)));
    }

    @ParameterizedTest
    @MethodSource("refused")
    void aNameThatLeavesNoRoomIsRefused(String name) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> LoopbackKit.identity(name, 1, 2, "Test.method"));
        assertTrue(e.getMessage().contains(String.valueOf(IDENTITY_MAX)), e.getMessage());
    }
}
