/**
 * Java interface to the peer-to-peer connection library {@code zvDllConnect}: library instances, sessions to peers,
 * data with a receive priority, events, server texts, LAN scan and peer forwarding, all through the one class
 * {@link com.zelvane.connect.zvJniConnect}. Each of its native methods calls one operation of the library and
 * reports failure by its result, never by an exception.
 *
 * <h2>A first session</h2>
 *
 * <p>Two peers, alice and bob, and one message. With the loopback library (artifact
 * {@code com.zelvane:zvjniconnect-loopback}) both live in this one process; with the real library bob is another
 * node. Event code 1 is the loopback's connect event and 3 its read event ({@code LoopbackCodes.EV_CONNECT} and
 * {@code EV_READ}); the real library documents its own.
 *
 * <pre>{@code
 * import com.zelvane.connect.NativeModule;
 * import com.zelvane.connect.zvJniConnect;
 * import java.nio.charset.StandardCharsets;
 *
 * public final class FirstSession {
 *     public static void main(String[] args) {
 *         if (!NativeModule.isAvailable()) {  // asks first: the reason, where the class would only fail to load
 *             System.err.println("no native module: " + NativeModule.unavailabilityCause().getMessage());
 *             return;
 *         }
 *         zvJniConnect zv = new zvJniConnect();  // loads the native module once, on first use
 *         int alice = zv.jniInitialize(0, "alice", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
 *         int bob = zv.jniInitialize(0, "bob", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
 *         if (alice <= 0 || bob <= 0) throw new IllegalStateException("no instance: " + alice + ", " + bob);
 *
 *         int session = zv.jniOpen(alice, "bob");
 *         zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
 *         if (session <= 0 || zv.jniEvent(bob, 5000, event) != 0 || event.iEventNow != 1)
 *             throw new IllegalStateException("no session to bob: " + session);
 *
 *         byte[] hello = "hello bob".getBytes(StandardCharsets.UTF_8);
 *         if (zv.jniWrite(alice, session, hello, zvJniConnect.DEFAULT_PRIO) != hello.length
 *                 || zv.jniEvent(bob, 5000, event) != 0 || event.iEventNow != 3)
 *             throw new IllegalStateException("the message did not arrive");
 *         zvJniConnect.OutRead read = new zvJniConnect.OutRead();
 *         int n = zv.jniRead(bob, event.iSessNow, 1024, read);
 *         if (n <= 0) throw new IllegalStateException("jniRead: " + n);
 *         System.out.println("bob read: " + new String(read.byBuf, StandardCharsets.UTF_8));
 *
 *         zv.jniClose(alice, session);
 *         zv.jniCleanup(alice);
 *         zv.jniCleanup(bob);
 *     }
 * }
 * }</pre>
 *
 * <h2>Loading</h2>
 *
 * <p>The class loads its native module once, in its static initialiser, from the first of: the file that
 * {@code zv.connect.jni.path} names; {@code System.loadLibrary("zvJniConnect")}, which searches
 * {@code java.library.path}; the module for this platform carried inside the jar, extracted into a cache folder.
 * A failure is an {@link java.lang.UnsatisfiedLinkError} that says what was missing and where it was looked for.
 * These system properties steer it:
 *
 * <table>
 * <caption>System properties read when the module is loaded</caption>
 * <tr><th scope="col">property</th><th scope="col">what it sets</th></tr>
 * <tr><td>{@code zv.connect.jni.path}</td><td>a module file to load; when set, nothing else is tried, and a file that
 * cannot be loaded is the error</td></tr>
 * <tr><td>{@code zv.connect.cache}</td><td>the cache folder into which the module carried in the jar is extracted,
 * instead of the user's own cache folder (or {@code java.io.tmpdir} where there is none); it must allow running
 * code from it</td></tr>
 * <tr><td>{@code zv.connect.library}</td><td>a connection library file, such as the loopback library, loaded before the
 * module so that the module binds to it</td></tr>
 * </table>
 *
 * <p>On JDK 24 and later a program that loads a native library must be granted native access, or the VM warns:
 * {@code --enable-native-access=ALL-UNNAMED} with the jar on the class path, {@code
 * --enable-native-access=com.zelvane.connect} with the jar on the module path.
 */
package com.zelvane.connect;
