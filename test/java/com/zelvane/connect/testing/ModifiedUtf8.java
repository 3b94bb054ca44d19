package com.zelvane.connect.testing;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.UTFDataFormatException;
import java.util.Arrays;

/** The VM's modified UTF-8 (NUL as C0 80, characters outside the BMP as two surrogates), through java.io's codec. */
public final class ModifiedUtf8 {
    private ModifiedUtf8() {
    }

    /** The modified UTF-8 bytes of {@code s}, as a native method receives them (at most 65535 bytes). */
    public static byte[] encode(String s) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        try {
            new DataOutputStream(b).writeUTF(s);
        } catch (IOException e) {
            throw new AssertionError(e);
        }
        byte[] withLength = b.toByteArray();
        return Arrays.copyOfRange(withLength, 2, withLength.length);
    }

    /** The string that {@code bytes} encode, or null if they are not modified UTF-8. */
    public static String decode(byte[] bytes) {
        byte[] withLength = new byte[bytes.length + 2];
        withLength[0] = (byte) (bytes.length >> 8);
        withLength[1] = (byte) bytes.length;
        System.arraycopy(bytes, 0, withLength, 2, bytes.length);
        try {
            return new DataInputStream(new ByteArrayInputStream(withLength)).readUTF();
        } catch (UTFDataFormatException e) {
            return null;
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }
}
