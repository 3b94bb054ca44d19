package com.zelvane.connect.loopback.junit;

import com.zelvane.connect.zvJniConnect;
import java.lang.reflect.AnnotatedElement;
import java.lang.reflect.Method;
import java.util.List;
import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.LifecycleMethodExecutionExceptionHandler;
import org.junit.jupiter.api.extension.ParameterContext;
import org.junit.jupiter.api.extension.ParameterResolver;
import org.junit.jupiter.api.extension.TestExecutionExceptionHandler;

/**
 * The JUnit Jupiter extension that gives each test a {@link LoopbackKit} of its own, as a parameter of the test
 * method (or of a {@code @BeforeEach} or {@code @AfterEach} method): a class annotated
 * {@code @ExtendWith(Loopback.class)}, or {@link LoopbackTest}, which does the same and takes options, declares
 * {@code void aMessageArrives(LoopbackKit kit)} and makes its instances with {@link LoopbackKit#instance}. After each
 * test, passed or failed, the kit cleans up every instance it made and kills every peer still running. A test that
 * fails carries, as a suppressed exception of its failure (and as a report entry), the loopback's log lines of its
 * own instances and the output of its peers.
 *
 * <p>The VM needs the module and the loopback library as any test on the loopback does:
 * {@code -Dzv.connect.library=loopback} with the loopback's jar on the class path.
 */
public final class Loopback implements BeforeEachCallback, AfterEachCallback, ParameterResolver,
        TestExecutionExceptionHandler, LifecycleMethodExecutionExceptionHandler {
    private static final ExtensionContext.Namespace NAMESPACE = ExtensionContext.Namespace.create(Loopback.class);

    /** JUnit makes the extension; tests name the class, not an instance. */
    public Loopback() {
    }

    /** A kit in a test's store, which JUnit closes once the test is over, whatever became of it. */
    private static final class Held implements ExtensionContext.Store.CloseableResource {
        final LoopbackKit kit;

        Held(LoopbackKit kit) {
            this.kit = kit;
        }

        @Override
        public void close() {
            kit.close();
        }
    }

    private static LoopbackKit kit(ExtensionContext context) {
        String test = context.getRequiredTestClass().getSimpleName() + "." + context.getRequiredTestMethod().getName();
        return context.getStore(NAMESPACE)
                .getOrComputeIfAbsent(Held.class, k -> new Held(new LoopbackKit(new zvJniConnect(), test)), Held.class)
                .kit;
    }

    @Override
    public void beforeEach(ExtensionContext context) {
        kit(context);
    }

    @Override
    public void afterEach(ExtensionContext context) {
        if (!failOnOpenSessions(context)) return;
        List<String> open = kit(context).openSessions();
        if (open.isEmpty()) return;
        AssertionError failure = new AssertionError("the test left " + open.size() + " session(s) open: "
                + String.join("; ", open));
        attach(context, failure);
        throw failure;
    }

    private static boolean failOnOpenSessions(ExtensionContext context) {
        LoopbackTest options = find(context.getRequiredTestMethod());
        for (Class<?> c = context.getRequiredTestClass(); options == null && c != null; c = c.getEnclosingClass()) {
            options = find(c);
        }
        return options != null && options.failOnOpenSessions();
    }

    private static LoopbackTest find(AnnotatedElement element) {
        return element.getAnnotation(LoopbackTest.class);
    }

    @Override
    public boolean supportsParameter(ParameterContext parameter, ExtensionContext context) {
        // A kit is a test's: not for a constructor or a method that runs once for the whole class.
        return parameter.getParameter().getType() == LoopbackKit.class
                && parameter.getDeclaringExecutable() instanceof Method && context.getTestMethod().isPresent();
    }

    @Override
    public Object resolveParameter(ParameterContext parameter, ExtensionContext context) {
        return kit(context);
    }

    @Override
    public void handleTestExecutionException(ExtensionContext context, Throwable failure) throws Throwable {
        attach(context, failure);
        throw failure;
    }

    @Override
    public void handleBeforeEachMethodExecutionException(ExtensionContext context, Throwable failure)
            throws Throwable {
        attach(context, failure);
        throw failure;
    }

    @Override
    public void handleAfterEachMethodExecutionException(ExtensionContext context, Throwable failure)
            throws Throwable {
        attach(context, failure);
        throw failure;
    }

    /** The test's log lines and its peers' output, on the failure and in the test's report. */
    private static void attach(ExtensionContext context, Throwable failure) {
        String report = kit(context).report();
        if (report.isEmpty()) return;
        failure.addSuppressed(new LoopbackOutput(report));
        context.publishReportEntry("zvloopback", report);
    }

    /** What the loopback and the peers said during a failed test; its stack trace would say nothing. */
    static final class LoopbackOutput extends Exception {
        private static final long serialVersionUID = 1L;

        LoopbackOutput(String report) {
            super(report, null, false, false);
        }
    }
}
