package com.zelvane.connect;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

/** The index of the modules the jar carries: per platform the file name and its SHA-256. */
final class JarIndex {
    /** Where the jar keeps its modules, one folder per platform, and the index of them. */
    static final String NATIVE_FOLDER = "META-INF/native/";
    static final String INDEX = NATIVE_FOLDER + "zvJniConnect.properties";
    private static final String TRACER_KEY = "trace.";

    final String version;
    final Map<String, String[]> modules = new TreeMap<>();
    /** The tracing library of each platform that has one, under the key {@code trace.<platform>}. */
    final Map<String, String[]> tracers = new TreeMap<>();

    private JarIndex(Properties index) {
        this.version = index.getProperty("version", "0");
        for (String key : index.stringPropertyNames()) {
            if (key.equals("version")) continue;
            String[] fileAndHash = index.getProperty(key).trim().split("\\s+");
            if (fileAndHash.length != 2) continue;
            if (key.startsWith(TRACER_KEY)) tracers.put(key.substring(TRACER_KEY.length()), fileAndHash);
            else modules.put(key, fileAndHash);
        }
    }

    /** The jar's index, or null when the jar carries no modules. */
    static JarIndex read() {
        try (InputStream in = JarIndex.class.getResourceAsStream("/" + INDEX)) {
            if (in == null) return null;
            Properties p = new Properties();
            p.load(in);
            return new JarIndex(p);
        } catch (IOException e) {
            throw LoaderMessages.indexUnreadable(INDEX, e);
        }
    }

    String hash(Platform p) {
        return modules.get(p.name)[1].toLowerCase(Locale.ROOT);
    }

    /** The module's bytes, checked against the index, so that a damaged jar is never extracted. */
    byte[] bytes(Platform p) {
        return checkedBytes(p, modules.get(p.name));
    }

    /** The tracing library's bytes, checked against the index as the module's are. */
    byte[] tracerBytes(Platform p) {
        return checkedBytes(p, tracers.get(p.name));
    }

    private static byte[] checkedBytes(Platform p, String[] fileAndHash) {
        String resource = NATIVE_FOLDER + p.name + "/" + fileAndHash[0];
        try (InputStream in = JarIndex.class.getResourceAsStream("/" + resource)) {
            if (in == null) throw LoaderMessages.jarLacks(resource);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buf = new byte[65536];
            for (int n; (n = in.read(buf)) > 0; ) out.write(buf, 0, n);
            byte[] bytes = out.toByteArray();
            if (!sha256(bytes).equals(fileAndHash[1].toLowerCase(Locale.ROOT))) {
                throw LoaderMessages.jarDamaged(resource);
            }
            return bytes;
        } catch (IOException e) {
            throw LoaderMessages.jarUnreadable(resource, e);
        }
    }

    static String sha256(byte[] bytes) {
        try {
            StringBuilder s = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) s.append(String.format("%02x", b));
            return s.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every Java platform has SHA-256", e);
        }
    }
}
