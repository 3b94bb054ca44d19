# Entry points for a fresh Debian 12 machine:
#   make test   install what is missing, configure, build, run every test
#   make demo   install what is missing, build, run the demo
#   make bench  install what is missing, build, run the benchmarks
#   make demo-archive  build a class-data archive for the demo and run it with and without
# Each target does its own set-up.

BUILD   ?= build
# A second build folder with the sanitizers on; make test runs both.
ASAN_BUILD ?= $(BUILD)-asan
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need, one line per purpose.
PACKAGES := cmake ninja-build g++ make binutils openjdk-17-jdk-headless
PACKAGES += libgtest-dev junit5
PACKAGES += clang libclang-rt-14-dev
PACKAGES += g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
PACKAGES += maven python3
PACKAGES += gnuplot-nox

# CMake's FindJNI needs JAVA_HOME; derive it from the javac on the PATH.
JAVA_HOME ?= $(shell j=$$(command -v javac) && dirname "$$(dirname "$$(readlink -f "$$j")")")
export JAVA_HOME

.PHONY: all deps configure build test bench demo demo-archive install clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get -o DPkg::Lock::Timeout=600 update -q && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q $$missing; \
	  else \
	    echo "Missing Debian packages. Install them as root with:"; \
	    echo "  apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	@if [ -z "$$(command -v javac)" ]; then echo "javac not found on PATH"; exit 1; fi
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The demo runs from the build folder: the module finds the loopback library
# beside it through its RUNPATH, so only java.library.path is needed.
demo: build
	java -cp $(BUILD)/lib/zvJniConnect.jar:$(BUILD)/examples/zvDemo.jar -Djava.library.path=$(BUILD)/lib Demo

# The class-data archive recipe on the demo; JAVA=<a JDK 25 java> for its AOT cache.
demo-archive: build
	examples/archive-demo.sh $(BUILD) $(or $(JAVA),java)

# Benchmarks on JMH: about 25 minutes (35 on a busy machine); the JSON, BENCHMARKS.md and the chart land in $(BUILD)/bench/results.
bench: build
	$(BUILD)/bench/run-bench

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
