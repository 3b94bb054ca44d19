/**
 * Java interface to the peer-to-peer connection library {@code zvDllConnect}: library instances, sessions to peers,
 * data with a receive priority, events, server texts, LAN scan and peer forwarding, all through the one class
 * {@link com.zelvane.connect.zvJniConnect}. Each of its native methods calls one operation of the library and
 * reports failure by its result, never by an exception.
 *
 * <h2>A first session</h2>
 *
 * <p>The README's first program: two peers, alice and bob, one session, one message on each of two priorities,
 * each read from the queue its event names. With the loopback library (artifact
 * {@code com.zelvane:zvjniconnect-loopback}) both live in this one process; with the real library bob is another
 * node. Event code 1 is the loopback's connect event and 3 its read event ({@code LoopbackCodes.EV_CONNECT} and
 * {@code EV_READ}); the real library documents its own.
 *
 * <p>Reading from the queue the event names takes the receive-priority switch, {@code (InputRecvPrio){1}} in the
 * configuration: while it is off, {@code jniRead} and {@code jniPeek} read priority
 * {@link com.zelvane.connect.zvJniConnect#DEFAULT_PRIO} (4) whatever {@code iPrio} says, so a message on any other
 * priority raises a read event naming its priority and then reads as 0 bytes.
 *
 * <pre>{@code
 * import com.zelvane.connect.zvJniConnect;
 * import java.nio.charset.StandardCharsets;
 *
 * public final class FirstSession {
 *     static final int EV_CONNECT = 1, EV_READ = 3;  // the loopback's event codes; the real library has its own
 *
 *     public static void main(String[] args) {
 *         zvJniConnect zv = new zvJniConnect();  // loads the native module, once
 *         // The switch: without it jniRead reads priority DEFAULT_PRIO (4) whatever read.iPrio says.
 *         check(zv.jniSetConfig("(InputRecvPrio){1}") == 0, "configuration refused");
 *         int alice = zv.jniInitialize(0, "alice", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
 *         int bob = zv.jniInitialize(0, "bob", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
 *         check(alice > 0 && bob > 0, "no instance: " + alice + ", " + bob);
 *
 *         int session = zv.jniOpen(alice, "bob");
 *         zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
 *         check(session > 0 && zv.jniEvent(bob, 5000, event) == 0 && event.iEventNow == EV_CONNECT, "no session");
 *         for (int prio : new int[] {0, 6}) {
 *             byte[] text = ("hello on priority " + prio).getBytes(StandardCharsets.UTF_8);
 *             check(zv.jniWrite(alice, session, text, prio) == text.length, "not sent on " + prio);
 *         }
 *         for (int i = 0; i < 2; i++) {
 *             check(zv.jniEvent(bob, 5000, event) == 0 && event.iEventNow == EV_READ, "no read event");
 *             zvJniConnect.OutRead read = new zvJniConnect.OutRead();
 *             read.iPrio = event.iPrio;  // read from the queue the event names
 *             int n = zv.jniRead(bob, event.iSessNow, 1024, read);
 *             check(n > 0, "jniRead returned " + n + " on priority " + event.iPrio);
 *             System.out.println("bob read: " + new String(read.byBuf, StandardCharsets.UTF_8));
 *         }
 *         zv.jniClose(alice, session);
 *         zv.jniCleanup(alice);
 *         zv.jniCleanup(bob);
 *     }
 *
 *     static void check(boolean ok, String what) {
 *         if (!ok) throw new IllegalStateException(what);
 *     }
 * }
 * }</pre>
 *
 * <h2>What the arguments mean</h2>
 *
 * <p>The module reads only what it must convert or check: texts, byte arrays, sizes and out-objects. Every handle,
 * option, priority and parameter goes to the library untouched, and the library's results come back untouched but
 * for the module's own codes that each method names. What they mean is the library's to say, in the library's own
 * documentation; each method here says which of its arguments the module reads and which it passes on. The
 * loopback library, ours for tests, reads only some of them (of {@code jniInitialize} only the identity
 * {@code s1}, of {@code jniSetConfig} only its keys {@code (LoopbackLog)} and {@code (LoopbackMesh)}): the class
 * {@code com.zelvane.connect.loopback.LoopbackCodes}, in the Javadoc of the artifact
 * {@code com.zelvane:zvjniconnect-loopback}, gives for each of the 24 methods what the loopback reads, returns and
 * writes, its limits and what each of its codes means.
 *
 * <h2>Loading</h2>
 *
 * <p>The class loads its native module once, in its static initialiser, from the first of: the file that
 * {@code zv.connect.jni.path} names; {@code libzvJniConnect.so} ({@code zvJniConnect.dll}) in an absolute folder of
 * {@code java.library.path}; the module for this platform carried inside the jar, extracted into a cache folder.
 * Before the module it loads the connection library, so that the module binds to it: the file
 * {@code zv.connect.library} names; with {@code zv.connect.library=loopback}, the loopback library out of the
 * loopback jar on the class path; otherwise the {@code libzvDllConnect.so} it finds where the system's linker would
 * look (the absolute folders of {@code LD_LIBRARY_PATH}, the module's RUNPATH, {@code /etc/ld.so.cache}, the
 * system's library folders), passing over a library built for another architecture; on Windows
 * {@code zvDllConnect.dll} in the VM's {@code bin} folder, the system's folders and the full paths of {@code PATH}.
 * Each file is loaded with {@link java.lang.System#load} by the absolute path the loader checked, never with
 * {@code System.loadLibrary}: empty and relative entries of {@code java.library.path}, {@code LD_LIBRARY_PATH} and
 * {@code PATH} are skipped, and the working folder is never searched. A failure is an
 * {@link java.lang.UnsatisfiedLinkError} that says what was missing and where it was looked for; running the jar
 * itself ({@code java -jar}) prints every place looked and what was loaded. These system properties steer it:
 *
 * <table>
 * <caption>System properties read when the module is loaded</caption>
 * <tr><th scope="col">property</th><th scope="col">what it sets</th></tr>
 * <tr><td>{@code zv.connect.jni.path}</td><td>a module file to load; when set, nothing else is tried, and a file that
 * cannot be loaded is the error</td></tr>
 * <tr><td>{@code zv.connect.cache}</td><td>the cache folder into which the module carried in the jar is extracted,
 * instead of the user's own cache folder (or {@code java.io.tmpdir} where there is none); it must allow running
 * code from it</td></tr>
 * <tr><td>{@code zv.connect.library}</td><td>a connection library file to load before the module, so that the module
 * binds to it, instead of the one the loader finds; {@code loopback}: the loopback library of this platform, out of
 * the loopback jar on the class path</td></tr>
 * <tr><td>{@code zv.connect.debug}</td><td>{@code true}: each place the loader tries, what became of it and each file
 * it loads, printed to standard error</td></tr>
 * <tr><td>{@code zv.connect.trace}</td><td>a new file: every call into the connection library written to it, one
 * JSON record per call; also the environment's {@code ZV_CONNECT_TRACE}</td></tr>
 * <tr><td>{@code zv.connect.trace.data}</td><td>{@code true}: the trace holds the bytes of the data too, not only their
 * length and hash</td></tr>
 * </table>
 *
 * <p>On JDK 24 and later a program that loads a native library must be granted native access, or the VM warns:
 * {@code --enable-native-access=ALL-UNNAMED} with the jar on the class path, {@code
 * --enable-native-access=com.zelvane.connect} with the jar on the module path.
 */
package com.zelvane.connect;

// The loader, one role per class (package-private but for NativeModule and JarCommands). An arrow is a call, and the
// calls go one way: no class calls back into one that calls it, a class below returns what the one above acts on (the
// cache returns the checked path; NativeLoader alone calls System.load), and LoaderMessages, LibraryHeader, ElfFile,
// ModulePath and TraceSummary call none of them.
//
//   NativeModule ──> NativeLoader        where to look, in order, and the load of each file found
//   JarCommands ──> NativeModule, DebugReport, Refusals
//               ──> ModuleExport        java -jar --export: the jar's modules written into a folder
//                                          ──> JarIndex, Platform, TrustedFolder, CacheExtraction (its write)
//               ──> TraceSummary        java -jar --trace-summary: a trace summed up
//   NativeLoader ──> Platform            the platform's names and path rules ──> LibraryHeader
//                ──> LibrarySearch       where the system's linker would look ──> ElfFile, Platform
//                ──> ModulePath          which jar of the module path holds the loopback library
//                ──> JarIndex            the modules the jar carries
//                ──> CacheFolder         the cache folders, in order
//                ──> TrustedFolder       whether a folder is the user's alone (POSIX, Windows); opens one
//                ──> CacheExtraction     version folder, lock, write, per-loader copy; returns the checked path
//                                           ──> JarIndex, TrustedFolder, CacheSweep (a version folder's leftovers)
//                ──> CacheSweep          what other VMs left: unused versions, ended VMs' private folders
//                                           ──> TrustedFolder
//                ──> Refusals            why a file is refused, before its load, and why its load failed
//                                           ──> LibraryHeader (ELF and PE headers), ElfFile (symbols, SONAME)
//                ──> DebugReport         each place tried, for zv.connect.debug and JarCommands
//                ──> ElfFile             whether the library's SONAME is the name the module asks for
//                ──> TraceLoading        the tracing library extracted and configured, for NativeLoader to load
//                                           ──> JarIndex, CacheExtraction, Refusals, DebugReport
//   every class that fails, refuses or reports ──> LoaderMessages, the catalogue of every text
