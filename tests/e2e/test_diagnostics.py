"""The diagnostics run on the recorded server: console, main log, error log, settings and archive
compared whole with the expected files of each case, written from the report's formats."""
import calendar
import json
import os
import subprocess
import time
from pathlib import Path

import pytest

from conftest import LOGS, OUTPUT, SETTINGS, expect, section, set_firmware

UNAME = os.uname()
VALUES = {"version": UNAME.version, "release": UNAME.release, "machine": UNAME.machine}
RELEASE = "CentOS Linux release 7.9.2009 (Core)"
INSTALLER_LOGS = ["/var/opt/inst/b.txt", "/var/opt/inst/brwinst.log", "/var/opt/inst/orb_gui.log"]
HOSTILE = ["/var/opt/in/app$(touch /var/opt/pwned1).log", "/var/opt/in/app`touch /var/opt/pwned2`.log",
           '/var/opt/in/x"; touch /var/opt/pwned3; "y', "/var/opt/in/back\\slash$HOME.log"]


def no_shell(sandbox):
    sandbox.overlay("/usr/bin")
    os.remove("/usr/bin/sh")


def no_network_tools(sandbox):
    """A minimal install: no pciutils, net-tools or iproute (/usr/sbin/ip then dangles)."""
    sandbox.overlay("/usr/bin")
    for path in ("/usr/local/bin/lspci", "/usr/bin/lspci", "/usr/bin/netstat", "/usr/bin/ip"):
        os.remove(path)


def failing_tools(sandbox):
    sandbox.place("/etc/system-release", RELEASE)  # its only line has no newline: dropped
    sandbox.write("/boot/vmlinuz", "")  # a name no longer than the part that is cut off
    sandbox.tool("lsblk", "#!/bin/sh\nprintf 'lsblk: /dev/sdz: read ERROR\\nKNAME TYPE\\n"
                          "sda   disk\\nsdb   disk'\nexit 32\n")
    sandbox.tool("losetup", "#!/bin/sh\necho 'losetup: /dev/loop7: failed to use device: I/O"
                            " error' >&2\nexit 1\n")
    sandbox.tool("yum", "#!/bin/sh\nprintf 'Repo-id      : base/7/x86_64\\n\\nRepo-id      : x'\n")


def read_only_output(sandbox):
    """The output folder cannot take the archive or the settings; logs/ stays writable."""
    sandbox.tmpfs(OUTPUT)
    LOGS.mkdir()
    subprocess.run(["mount", "-o", "remount,ro", str(OUTPUT)], check=True)
    sandbox.tmpfs(LOGS)


def files_to_pack(sandbox):
    for path in INSTALLER_LOGS + HOSTILE:
        sandbox.write(path, "payload\n")


QUIET = {"stdout": "", "stderr": ""}
CASES = {  # name: (arguments, environment, how the machine differs from the recorded one, the cases
    # whose expected outputs it shares by output, "" for one that must be empty; its own otherwise)
    "standard": ([], {"TZ": "CET-1"}, None, {"stderr": ""}),
    "silent-no-archive": (["-s", "-A"], {}, None, QUIET),
    "vmware-guest": (["-sA"], {}, lambda s: set_firmware(s, "vmware"),
                     {**QUIET, "settings.json": "silent-no-archive"}),
    "hyperv-guest": (["-sA"], {}, lambda s: set_firmware(s, "hyperv"),
                     {**QUIET, "errors.log": "vmware-guest", "settings.json": "silent-no-archive"}),
    "no-firmware-tool": (["-sA"], {}, lambda s: os.remove("/usr/sbin/dmidecode"),
                         {**QUIET, "settings.json": "silent-no-archive"}),
    "no-release-file": (["-sA"], {}, lambda s: os.remove("/etc/system-release"),
                        {**QUIET, "errors.log": "vmware-guest"}),
    "no-environment-file": (["-sA"], {}, lambda s: os.remove("/etc/environment"),
                            {**QUIET, "settings.json": "silent-no-archive"}),
    "no-proxy-lines": (["-sA"], {}, lambda s: s.place("/etc/environment", "LANG=C\nPATH=/bin"),
                       {**QUIET, "errors.log": "vmware-guest", "settings.json": "silent-no-archive"}),
    "no-shell": ([], {}, no_shell, {}),
    "no-network-tools": (["-sA"], {}, no_network_tools,
                         {**QUIET, "errors.log": "vmware-guest", "settings.json": "silent-no-archive"}),
    "failing-tools": (["-s"], {}, failing_tools, {**QUIET, "members": "standard"}),
    "blocked-report-files": (["-s"], {}, lambda s: [s.write(LOGS / f"gatr_{n}.log/keep", "")
                                                    for n in ("netstat", "packages")],
                             {**QUIET, "settings.json": "standard"}),
    "read-only-output": ([], {}, read_only_output, {"main.log": "silent-no-archive", "settings.json": ""}),
    "files-to-pack": (["-s", "--debug-archive", "-i", INSTALLER_LOGS[0], "-i", INSTALLER_LOGS[1],
                       "-i" + INSTALLER_LOGS[2], "-i", INSTALLER_LOGS[0], "-i", "/var/opt/inst/none",
                       "-i", "/var/opt/in", *[a for p in HOSTILE for a in ("-i", p)]], {},
                      files_to_pack, {**QUIET, "main.log": "silent-no-archive", "settings.json": "standard"}),
}


NO_ARCHIVE_MADE = {"read-only-output"}  # the archive cannot be written
OUTPUTS = ["stdout", "stderr", "main.log", "errors.log", "settings.json", "members"]


@pytest.mark.parametrize("name", CASES)
def test_diagnostics_run(gatr, sandbox, machine, name):
    args, env, change, shared = CASES[name]
    if change:
        change(sandbox)
    run = gatr(*args, env=env)
    assert run.rc == (1 if name in NO_ARCHIVE_MADE else 0)
    archive = run.archive
    values = dict(VALUES, archive=archive)
    expected = {o: shared.get(o, name) and f"diagnostics/{shared.get(o, name)}/{o}" for o in OUTPUTS}
    expect(run.stdout, expected["stdout"], **values)
    expect(run.stderr, expected["stderr"], **values)
    expect(run.main_log, expected["main.log"], **values)
    expect(run.error_log, expected["errors.log"], **values)
    expect(SETTINGS.read_text() if SETTINGS.exists() else "", expected["settings.json"], **values)
    if archive is None or not archive.exists():
        return
    expect("\n".join(run.members()) + "\n", expected["members"], **values)
    assert run.member(str(LOGS / "gatr.log")) == run.main_log
    packed_errors = run.member(str(LOGS / "gatr_errors.log"))
    assert run.error_log.startswith(packed_errors) and packed_errors.endswith("logging suspended\n")
    # The archive is named for the UTC minute it was made in, whatever the local time zone.
    made = calendar.timegm(time.strptime(archive.name[-21:-7], "%Y%m%dT%H%MZ"))
    assert int(run.started) // 60 * 60 <= made <= run.ended
    assert not [p for p in Path("/var/opt").glob("pwned*")]


def test_a_run_killed_mid_section_leaves_both_logs_whole_up_to_that_section(gatr, sandbox, machine):
    # df, the first command of STORAGE, kills gatr, whatever shell runs it in between.
    sandbox.tool("df", '#!/bin/sh\np=$PPID\nwhile [ "$p" -gt 1 ]; do\n'
                       '  [ "$(cat /proc/$p/comm)" = gatr ] && kill -KILL "$p" && exit 0\n'
                       "  p=$(cut -d' ' -f4 /proc/$p/stat)\ndone\nexit 1\n")
    run = gatr("-s", "-A")
    assert run.rc == -9
    expect(run.main_log, "diagnostics/silent-no-archive/main.log", upto="STORAGE\n\n", **VALUES)
    expect(run.error_log, "diagnostics/silent-no-archive/errors.log", upto="STORAGE section commenced\n",
           **VALUES)


def test_settings_of_an_earlier_run_are_kept_unless_a_section_sets_them(gatr, machine, sandbox):
    sandbox.write(SETTINGS, '{"version": 1, "last_archive_file": "/var/opt/old.tar.gz", "custom": '
                            '[1, 2], "system": {"kernel": "2.6.32", "role": "kept"}, "products": '
                            '{"orb": {"installed": true, "extra": 1}, "legacy": {"installed": true}}}')
    run = gatr("-s", "-A")
    expect(SETTINGS.read_text(), "diagnostics/settings-kept.json", **VALUES)


def test_installed_package_is_listed_in_the_packages_file(gatr, machine, sandbox, tmp_path):
    spec = tmp_path / "t.spec"
    spec.write_text("Name: brimwell-testpkg\nVersion: 1.2.3\nRelease: 1\nSummary: t\nLicense: MIT\n"
                    "Packager: Brimwell Build <build@brimwell.example>\nBuildArch: noarch\n"
                    "%description\nt\n%files\n")
    subprocess.run(["rpmbuild", "-bb", "--define", f"_topdir {tmp_path}", str(spec)], check=True,
                   capture_output=True, env={"HOME": "/root", "PATH": os.environ["PATH"]})
    subprocess.run(["rpm", "-i", "--nodeps", *tmp_path.glob("RPMS/noarch/*.rpm")], check=True,
                   env={"HOME": "/root", "PATH": os.environ["PATH"]})
    run = gatr("-s", "-A")
    expect((LOGS / "gatr_packages.log").read_text(), "diagnostics/packages.log")


def endless_manifest_command(sandbox):
    sandbox.write("/opt/Brimwell/watchpost-agent/bin/watchpost-agent", "#!/bin/sh\n", 0o755)
    sandbox.write("/opt/Brimwell/watchpost-agent/gatr_manifest.json", json.dumps({"Linux": {"archive": {
        "commands": [{"command": "sh -c 'echo started; exec sleep 100000'",
                      "file": "./logs/gatr_cmd-endless.log", "mode": "w"}]}}}))


STUCK = {  # name: (how the machine holds the run up, the program named, the block it leaves)
    "df": (lambda s: s.tool("df", "#!/bin/sh\nexec sleep 100000\n"), "df", "STORAGE"),
    "manifest-command": (endless_manifest_command, "sh", "BRIMWELL WATCHPOST"),
}


@pytest.mark.parametrize("name", STUCK)
def test_a_program_that_never_ends_is_stopped_at_its_limit_and_the_run_goes_on(gatr, sandbox, machine,
                                                                                program, name):
    hold_up, stopped, block = STUCK[name]
    hold_up(sandbox)
    config = json.loads((program / "etc/gatr_config.json").read_text())
    config["limits"]["command_seconds"] = 2
    (program / "etc/gatr_config.json").write_text(json.dumps(config))
    run = gatr("-s", timeout=60)
    assert run.rc == 0 and run.stderr == "" and run.archive.exists()
    assert f"ERROR                call to {stopped} stopped after 2 seconds: time limit reached\n" \
        in run.error_log
    expect(section(run.main_log, block), f"diagnostics/stuck-{name}")
    assert subprocess.run(["pgrep", "-f", "sleep 100000"], capture_output=True).stdout == b""
    if name == "manifest-command":
        assert (LOGS / "gatr_cmd-endless.log").read_text() == "started\n"


@pytest.mark.parametrize("config", [None, "{ not json"])
def test_without_a_readable_configuration_the_run_keeps_default_limits(gatr, machine, program, config):
    path = program / "etc/gatr_config.json"
    path.unlink()
    if config is not None:
        path.write_text(config)
    run = gatr("-s", "-A")
    assert run.rc == 0
    assert run.error_log.count("failed to load the gatr_config file: default time limits are used") == 1


SECRETS = {"DB_PASSWORD": "hunter2", "aws_secret_access_key": "wJalrXUtnFEMI", "GITHUB_TOKEN": "ghp_0a1b2c",
           "Api_Key": "k3y-v4lue", "SESSION_COOKIE": "c00kie", "SSH_PRIVATE": "pr1v4te", "X_AUTH": "4uth"}
PROXIES = {"HTTPS_PROXY": ("http://bob:s3cr3tpass@10.0.0.1:8080", "http://bob:********@10.0.0.1:8080")}


@pytest.mark.parametrize("masked", [True, False])
def test_secret_values_never_leave_the_machine_unless_support_asks_for_them_raw(gatr, machine, sandbox,
                                                                                 program, masked):
    sandbox.place("/etc/environment", "https_proxy=http://alice:pr0xy@proxy.example:3128\nLANG=C\n")
    sandbox.tool("lspci", "#!/bin/sh\necho 'retrying ftp://bob:s3cr3tpass@10.0.0.1' >&2\n")  # into gatr_stderr.log
    if not masked:
        config = json.loads((program / "etc/gatr_config.json").read_text())
        (program / "etc/gatr_config.json").write_text(json.dumps(dict(config, mask_secrets=False)))
    env = dict(SECRETS, PWD="/root", OLDPWD="/tmp", **{k: v for k, (v, _) in PROXIES.items()})
    run = gatr("-s", env=env)
    environment = section(run.main_log, "ENVIRONMENT")
    for name, value in env.items():
        shown = value if not masked or name in ("PWD", "OLDPWD") else \
            PROXIES[name][1] if name in PROXIES else "********"
        assert f"\n  {name}={shown}\n" in environment
    proxy = "http://alice:********@proxy.example:3128" if masked else "http://alice:pr0xy@proxy.example:3128"
    assert f"  https_proxy={proxy}\n" in section(run.main_log, "NETWORKING")
    written = b"".join(p.read_bytes() for p in OUTPUT.rglob("*") if p.is_file() and p != run.archive)
    packed = subprocess.run(["tar", "-xzPOf", run.archive], capture_output=True, check=True).stdout
    for value in [*SECRETS.values(), "s3cr3tpass", "pr0xy"]:
        assert (value.encode() in written + packed) == (not masked)
    assert [p for p in [OUTPUT, *OUTPUT.rglob("*")] if p.stat().st_mode & 0o077] == []  # root's alone
