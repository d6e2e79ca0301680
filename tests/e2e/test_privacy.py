"""What leaves the machine: gathered configuration files and logs packed masked under their own names, and
links that an unprivileged user planted never followed, emptied or packed."""
import json
import os
import subprocess
from pathlib import Path

from conftest import LOGS, OUTPUT, expect

AGENT = "/opt/Brimwell/watchpost-agent"
CONFIGS = {  # file: (its text, the values that must not leave)
    f"{AGENT}/etc/agent.properties": ("db.host=db1\ndb.password=hunter2\n# password below\n", ["hunter2"]),
    f"{AGENT}/etc/agent.yaml": ("server:\n  url: https://svc:t0psecret@api.example/v1\n  api_key: 'AKIA-XYZ'\n"
                                "port: 443\n", ["t0psecret", "AKIA-XYZ"]),
    f"{AGENT}/etc/agent.json": ('{"smtp": {"host": "mail", "Password": "m41lpw"}, "token":"tok-123"}\n',
                                ["m41lpw", "tok-123"]),
    f"{AGENT}/etc/agent.xml": ("<agent>\n<clientSecret>x9y8z7</clientSecret>\n<name>a</name>\n</agent>\n",
                               ["x9y8z7"]),
    f"{AGENT}/etc/plain.conf": ("threads=4\n", []),
    f"{AGENT}/logs/agent.log": ("retry ftp://svc:l0gpw@files\npassword=in-a-log\n", ["l0gpw", "in-a-log"]),
}


def install_agent(sandbox, *patterns):
    sandbox.write(f"{AGENT}/bin/watchpost-agent", "#!/bin/sh\n", 0o755)
    sandbox.write(f"{AGENT}/gatr_manifest.json", json.dumps({"Linux": {"archive": {"files": list(patterns)}}}))


def test_configuration_files_and_logs_are_packed_masked_under_their_own_names(gatr, machine, sandbox):
    install_agent(sandbox, f"{AGENT}/etc/*", f"{AGENT}/logs/*")
    for path, (text, _) in CONFIGS.items():
        sandbox.write(path, text)
    run = gatr("-s")
    expect("".join(f"== {path}\n{run.member(path)}" for path in CONFIGS), "privacy/configuration-files")
    expect("".join(line[66:] + "\n" for line in run.error_log.splitlines() if "masked" in line),
           "privacy/configuration-files.errors")
    packed = subprocess.run(["tar", "-xzPOf", run.archive], capture_output=True, check=True).stdout
    assert [v for _, values in CONFIGS.values() for v in values if v.encode() in packed] == []
    assert not (LOGS / ".masked").exists()


def as_nobody(*command):
    subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command], check=True)


def test_links_a_user_planted_are_neither_followed_emptied_nor_packed(gatr, machine, sandbox):
    shared, victim = Path("/var/opt/shared"), Path("/var/opt/victim")
    for folder in (shared, victim, OUTPUT):  # a world-writable output folder: a careless machine
        folder.mkdir(parents=True)
        folder.chmod(0o1777)
    sandbox.write("/root/secret/id_rsa", "PRIVATE KEY\n", 0o600)
    as_nobody("sh", "-c", f"echo ok > {shared}/app.log; echo mine > {victim}/keep; "
                          f"ln -s /root/secret {shared}/logs; ln -s /root/secret/id_rsa {shared}/key.log; "
                          f"ln -s {victim} {OUTPUT}/logs")
    install_agent(sandbox, f"{shared}/*", f"{shared}/logs/*")
    run = gatr("-s")
    assert [m for m in run.members() if m.startswith(str(shared))] == [f"{shared}/app.log"]
    assert (victim / "keep").read_text() == "mine\n" and not (OUTPUT / "logs").is_symlink()
    packed = subprocess.run(["tar", "-xzPOf", run.archive], capture_output=True, check=True).stdout
    assert b"PRIVATE KEY" not in packed
    expect("".join(line[66:] + "\n" for line in run.error_log.splitlines() if "symbolic link" in line),
           "privacy/planted-links.errors")
    assert run.stderr == f"gatr: {OUTPUT}/logs was a symbolic link that root does not own: replaced by a folder\n"
    assert os.stat(OUTPUT).st_mode & 0o777 == 0o700
