package com.zelvane.connect;

import java.nio.file.Path;
import java.util.List;

/**
 * What {@code java -jar} of the complete jar runs: loads the module as an application would (with the same system
 * properties), then prints the platform, every candidate and what became of it, the module and connection library
 * loaded, the library's version text and the operations it lacks; or the failure. Exits with 1 when the module
 * could not be loaded.
 */
public final class JarCommands {
    private JarCommands() {
    }

    /**
     * Prints the report to standard output.
     *
     * @param args none; or {@code --export <folder>} (with {@code --all-platforms}): the modules written into that
     *     folder instead, with the setting that loads them; or {@code --trace-summary <file>}: the summary of a trace
     */
    public static void main(String[] args) {
        if (ModuleExport.asked(args)) {
            System.exit(ModuleExport.run(args, System.out, System.err));
            return;
        }
        if (args.length == 2 && args[0].equals("--trace-summary")) {
            if (!TraceSummary.print(java.nio.file.Paths.get(args[1]), System.out)) System.exit(1);
            return;
        }
        boolean available = NativeModule.isAvailable();
        DebugReport report = DebugReport.last();
        System.out.println(LoaderMessages.reportTitle(JarCommands.class.getPackage().getImplementationVersion()));
        System.out.println(LoaderMessages.reportVm(System.getProperty("java.vm.name"),
                System.getProperty("java.version"), System.getProperty("os.name"), System.getProperty("os.arch")));
        if (report != null) {
            for (String line : report.lines()) {
                // The failure follows once, below.
                if (!line.startsWith(LoaderMessages.FAILED)) System.out.println(LoaderMessages.reportStep(line));
            }
        }
        if (!available) {
            System.out.println(LoaderMessages.reportNotLoaded(NativeModule.unavailabilityCause().getMessage()));
            System.exit(1);
            return;
        }
        Path module = report != null ? report.module() : null;
        Path library = report != null ? report.library() : null;
        System.out.println(LoaderMessages.reportModule(module));
        System.out.println(LoaderMessages.reportLibrary(library));
        System.out.println(LoaderMessages.reportVersion(new zvJniConnect().jniVersion()));
        if (module != null && library != null) {
            List<String> operations = Refusals.operations(module);
            System.out.println(LoaderMessages.reportLacking(operations,
                    Refusals.lacking(operations, library.toString())));
        }
    }
}
