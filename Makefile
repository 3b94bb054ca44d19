# Entry points for a fresh Debian 12 machine:
#   make test   install what is missing, configure, build, run every test
#   make demo   install what the demo needs, build it, run it
#   make demo-mesh  the same for the two programs of the mesh demo, run side by side
#   make dist   the Maven artifacts and a repository folder with them
#   make bench  install what is missing, build, run the benchmarks
#   make demo-archive  build a class-data archive for the demo and run it with and without
#   make mutants  plant faults in the boundary files and run the tests that cover each
# Each target does its own set-up.

BUILD   ?= build
# A second build folder with the sanitizers on; make test runs both.
ASAN_BUILD ?= $(BUILD)-asan
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
# Tests spend part of their time waiting (on child VMs, peers, deadlines):
# half as many again as there are build jobs keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + ($(JOBS) + 1) / 2 )))

# Debian packages, one line per purpose. The demo needs only the first line;
# make test, make bench and make install take them all, make dist its own list.
DEMO_PACKAGES := cmake ninja-build g++ make openjdk-17-jdk-headless
PACKAGES := $(DEMO_PACKAGES)
PACKAGES += binutils libgtest-dev junit5
PACKAGES += clang libclang-rt-14-dev
PACKAGES += g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
PACKAGES += maven python3 python3-venv gnupg
PACKAGES += gnuplot-nox

# make dist: the demo's packages and what the artifacts need: objcopy, the
# cross compilers of the jar's other platforms, Maven, and Python for zig (the
# loopback's portable Linux builds); gpg only to sign.
DIST_PACKAGES := $(DEMO_PACKAGES) binutils
DIST_PACKAGES += g++-mingw-w64-x86-64-posix mingw-w64-tools g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
DIST_PACKAGES += maven python3 python3-venv $(if $(GPG_KEY),gnupg)

# Only make test runs the ARM builds in ARM VMs: the cross compilers, qemu-user
# and Debian's ARM JREs through multiarch. They are installed in the same
# apt-get run as the rest, before CMake configures: an ARM JRE moves the amd64
# JDK to the same version. Without them the arm tests are skipped.
ARM_ARCHS    := arm64 armhf
ARM_PACKAGES := g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
ARM_PACKAGES += openjdk-17-jre-headless:arm64 openjdk-17-jre-headless:armhf
test: FOREIGN_ARCHS := $(ARM_ARCHS)
test: OPTIONAL_PACKAGES := $(ARM_PACKAGES)

# CMake's FindJNI needs JAVA_HOME; derive it from the javac on the PATH. It is
# a recursive variable: exported, it is expanded anew for each recipe line, so
# on a fresh machine the configure step sees the javac the install step put there.
JAVA_HOME ?= $(shell j=$$(command -v javac) && dirname "$$(dirname "$$(readlink -f "$$j")")")
export JAVA_HOME

.PHONY: all deps demo-deps dist-deps configure demo-configure dist-configure build test bench demo demo-mesh demo-archive dist install mutants clean

all: build

# Installs the missing ones of $(NEED) (as root), or prints the line to run.
deps: NEED = $(PACKAGES)
demo-deps: NEED = $(DEMO_PACKAGES)
dist-deps: NEED = $(DIST_PACKAGES)
deps demo-deps dist-deps:
	@missing=""; optional=""; archs=""; \
	for p in $(NEED); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	for p in $(OPTIONAL_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed' || optional="$$optional $$p"; \
	done; \
	for a in $(FOREIGN_ARCHS); do \
	  dpkg --print-foreign-architectures | grep -qx "$$a" || archs="$$archs $$a"; \
	done; \
	if [ -n "$$missing$$optional" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    if [ -n "$$archs" ]; then echo "adding architectures:$$archs"; for a in $$archs; do dpkg --add-architecture "$$a" || exit 1; done; fi; \
	    echo "installing:$$missing$$optional"; \
	    apt-get -o DPkg::Lock::Timeout=600 update -q || [ -z "$$missing" ] || exit 1; \
	    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q $$missing $$optional || { \
	      [ -n "$$optional" ] || exit 1; \
	      echo "could not install:$$optional (the tests that need them are skipped)"; \
	      [ -z "$$missing" ] || DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q $$missing; \
	    }; \
	  elif [ -n "$$missing" ]; then \
	    echo "Missing Debian packages. Install them as root with:"; \
	    [ -z "$$archs" ] || echo "  for a in$$archs; do dpkg --add-architecture $$a; done && apt-get update"; \
	    echo "  apt-get install -y$$missing$$optional"; \
	    exit 1; \
	  else \
	    echo "Optional Debian packages missing (the tests that need them are skipped). As root:"; \
	    [ -z "$$archs" ] || echo "  for a in$$archs; do dpkg --add-architecture $$a; done && apt-get update"; \
	    echo "  apt-get install -y$$optional"; \
	  fi; \
	fi

# The full build has the tests, the benchmarks and the other platforms'
# natives; the demo's leaves them out, so it configures with the demo's
# packages alone and builds the host's natives only. Each sets both options, so
# the two can take turns in one build folder.
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure: deps
	@if [ -z "$$(command -v javac)" ]; then echo "javac not found on PATH"; exit 1; fi
	$(CONFIGURE) -DZV_TESTS=ON -DZV_BENCH=ON -DZV_CROSS_BUILDS=ON $(CMAKE_FLAGS)

demo-configure: demo-deps
	@if [ -z "$$(command -v javac)" ]; then echo "javac not found on PATH"; exit 1; fi
	$(CONFIGURE) -DZV_TESTS=OFF -DZV_BENCH=OFF -DZV_CROSS_BUILDS=OFF $(CMAKE_FLAGS)

# The artifacts need every platform's natives, not the tests nor the benchmarks.
dist-configure: dist-deps
	@if [ -z "$$(command -v javac)" ]; then echo "javac not found on PATH"; exit 1; fi
	$(CONFIGURE) -DZV_TESTS=OFF -DZV_BENCH=OFF -DZV_CROSS_BUILDS=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_FLAGS)
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_FLAGS)

# The demo runs from the build folder: the module finds the loopback library
# beside it through its RUNPATH, so only java.library.path is needed (absolute:
# the loader skips relative entries).
demo: demo-configure
	cmake --build $(BUILD) -j $(JOBS)
	java -cp $(BUILD)/lib/zvJniConnect.jar:$(BUILD)/loopback/zvLoopbackCodes.jar:$(BUILD)/examples/zvDemo.jar -Djava.library.path="$(abspath $(BUILD))/lib" Demo

# Two programs through the loopback's mesh: one waits, the other finds it by a LAN scan, talks and ends.
demo-mesh: demo-configure
	cmake --build $(BUILD) -j $(JOBS)
	examples/mesh-demo.sh $(BUILD)

# The class-data archive recipe on the demo; JAVA=<a JDK 25 java> for its AOT cache.
demo-archive: build
	examples/archive-demo.sh $(BUILD) $(or $(JAVA),java)

# Benchmarks on JMH: about 25 minutes (more on a busy machine; QUIET_WAIT=<seconds> shortens the wait for a quiet
# one); the JSON, BENCHMARKS.md with its generated part from this run, and the chart land in $(BUILD)/bench/results.
bench: build
	$(BUILD)/bench/run-bench

# The Maven artifacts in $(BUILD)/dist, deployed into the repository folder $(BUILD)/dist/repo;
# GPG_KEY=<key id> signs each one (gpg's GNUPGHOME is honoured), which needs the poms'
# <url> and <scm>: CMAKE_FLAGS="-DZV_PROJECT_URL=... -DZV_SCM_URL=...".
GPG_KEY ?=
dist: dist-configure
	cmake --build $(BUILD) -j $(JOBS) --target dist
	cmake -DDIST=$(BUILD)/dist -DREPO=$(BUILD)/dist/repo $(if $(GPG_KEY),-DKEY=$(GPG_KEY)) -P dist/Publish.cmake

# Mutation analysis of the boundary files (test/mutants/mutants.toml): each fault in a copy of the tree
# built in $(MUTANTS_BUILD), the tree never written. MUTANTS_FILES: paths or globs (default: every
# boundary file); MUTANTS_SAMPLE: faults per file (default in mutants.toml); MUTANTS_JOBS: faults
# tried at once, each copy with MUTANTS_BUILD_JOBS compile jobs. See docs/tests.md.
MUTANTS_BUILD ?= $(BUILD)-mutants
MUTANTS_FILES ?=
MUTANTS_SAMPLE ?=
MUTANTS_JOBS ?= 2
MUTANTS_BUILD_JOBS ?= 2
mutants: deps
	test/mutants/run-mutants --work $(MUTANTS_BUILD) --jobs $(MUTANTS_JOBS) --build-jobs $(MUTANTS_BUILD_JOBS) \
	  $(if $(MUTANTS_SAMPLE),--sample $(MUTANTS_SAMPLE)) $(if $(MUTANTS_FILES),--files '$(MUTANTS_FILES)')

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(MUTANTS_BUILD)
