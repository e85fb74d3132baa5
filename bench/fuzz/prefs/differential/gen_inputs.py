# Makes mutated record texts (length-prefixed, first byte = record type) for the differential check.
import random, struct, sys, os, glob
random.seed(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
bases = {
 0: ['{"notifications":{"enabled":true,"soundEnabled":true,"soundVolume":80,"desktopAlerts":true},"startup":{"autoLaunch":false,"startMinimized":false},"files":{"downloadLocation":"C:\\\\x","autoAcceptFrom":["a","b"]}}',
     '[[true,true,80,true],[false,false],["",[]]]',
     '{\n  "notifications": {\n    "enabled": true,\n    "soundEnabled": true,\n    "soundVolume": 80,\n    "desktopAlerts": true\n  },\n  "startup": {\n    "autoLaunch": false,\n    "startMinimized": false\n  },\n  "files": {\n    "downloadLocation": "",\n    "autoAcceptFrom": []\n  }\n}'],
 1: ['{"enabled":true,"soundEnabled":false,"soundVolume":255,"desktopAlerts":true,"x":[1,{"y":null}]}', '[true,true,80,true]'],
 2: ['{"autoLaunch":true,"startMinimized":false}', '[false,true]'],
 3: ['{"downloadLocation":"\\u00e9\\ud83d\\ude00","autoAcceptFrom":["x"]}', '["",["a"]]'],
 4: ['{\n  "rememberMe": true,\n  "rememberPassword": true,\n  "signInAutomatically": true,\n  "rememberedEmail": "a@b.c",\n  "encryptedPassword": null\n}', '[true,false,true,null,"x"]', '{"rememberMe":true,"rememberPassword":false,"signInAutomatically":true}'],
}
tokens = ['{','}','[',']',',',':','"','\\','\\u','\\ud800','\\udc00','null','true','false','0','-','1.5','1e5','256','-1','80.5','1e400','-0',' ','\n','\t','"enabled"','"startup"','"files"','"rememberMe"','"rememberedEmail"','"x"','é','\x01','18446744073709551616','-9223372036854775809','.','e','E+','00']
out = sys.stdout.buffer
for i in range(int(sys.argv[2]) if len(sys.argv) > 2 else 20000):
    sel = random.randrange(5)
    s = random.choice(bases[sel])
    for _ in range(random.randint(1, 4)):
        op = random.randrange(4)
        p = random.randrange(len(s) + 1)
        if op == 0 and s: 
            q = min(len(s), p + random.randint(1, 6)); s = s[:p] + s[q:]
        elif op == 1:
            s = s[:p] + random.choice(tokens) + s[p:]
        elif op == 2 and s:
            # duplicate a slice
            q = min(len(s), p + random.randint(1, 30)); s = s[:q] + s[p:q] + s[q:]
        else:
            q = min(len(s), p + random.randint(1, 3)); s = s[:p] + random.choice(tokens) + s[q:]
    b = bytes([sel]) + s.encode('utf-8')
    out.write(struct.pack('<I', len(b)) + b)
