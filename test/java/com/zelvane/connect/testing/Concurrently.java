package com.zelvane.connect.testing;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.BooleanSupplier;

/** Runs workers on threads of their own, all released at once, with tasks beside them until the workers are done. */
public final class Concurrently {
    /** A worker, given its number. */
    public interface Worker {
        void run(int index) throws Exception;
    }

    /** A task beside the workers, told when they are all done. */
    public interface Beside {
        void run(BooleanSupplier workersDone) throws Exception;
    }

    private Concurrently() {
    }

    /**
     * Runs {@code worker} as numbers 0 to {@code workers - 1} and each {@code beside} task, each on a thread of its
     * own, started together. Returns when all have finished; the first failure of any of them is thrown.
     */
    public static void run(int workers, Worker worker, Beside... beside) throws Exception {
        int threads = workers + beside.length;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        CyclicBarrier start = new CyclicBarrier(threads);
        AtomicBoolean done = new AtomicBoolean();
        try {
            List<Future<?>> working = new ArrayList<>(), besides = new ArrayList<>();
            for (int i = 0; i < workers; i++) {
                int index = i;
                working.add(pool.submit((Callable<Void>) () -> {
                    start.await();
                    worker.run(index);
                    return null;
                }));
            }
            for (Beside b : beside) {
                besides.add(pool.submit((Callable<Void>) () -> {
                    start.await();
                    b.run(done::get);
                    return null;
                }));
            }
            try {
                for (Future<?> f : working) f.get(5, TimeUnit.MINUTES);
                done.set(true);
                for (Future<?> f : besides) f.get(1, TimeUnit.MINUTES);
            } catch (ExecutionException e) {
                if (e.getCause() instanceof Error) throw (Error) e.getCause();
                throw e;
            }
        } finally {
            done.set(true);
            pool.shutdownNow();
        }
    }
}
