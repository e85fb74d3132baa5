use serde::{Deserialize, Serialize};
use std::io::Read;

#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[serde(rename_all = "camelCase")]
struct NotificationSettings { enabled: bool, sound_enabled: bool, sound_volume: u8, desktop_alerts: bool }
#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[serde(rename_all = "camelCase")]
struct StartupSettings { auto_launch: bool, start_minimized: bool }
#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[serde(rename_all = "camelCase")]
struct FileSettings { download_location: String, auto_accept_from: Vec<String> }
#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[serde(rename_all = "camelCase")]
struct AppSettings { notifications: NotificationSettings, startup: StartupSettings, files: FileSettings }
#[derive(Serialize, Deserialize, PartialEq, Debug)]
#[serde(rename_all = "camelCase")]
struct AuthPreferences { remember_me: bool, remember_password: bool, sign_in_automatically: bool, remembered_email: Option<String>, encrypted_password: Option<String> }

fn run<T: for<'de> Deserialize<'de> + Serialize>(s: &str) -> String {
    let t = match serde_json::from_str::<T>(s) { Ok(v) => format!("ok {}", serde_json::to_string(&v).unwrap()), Err(e) => format!("err {}", e) };
    let v = match serde_json::from_str::<serde_json::Value>(s) {
        Ok(val) => match serde_json::from_value::<T>(val) { Ok(v) => format!("ok {}", serde_json::to_string(&v).unwrap()), Err(e) => format!("err {}", e) },
        Err(e) => format!("perr {}", e),
    };
    format!("{} | {}", t, v)
}

fn main() {
    // Standard input: records of a 4-byte little-endian length and the bytes;
    // the first byte selects the record type, the rest is the JSON text.
    let mut all = Vec::new();
    std::io::stdin().read_to_end(&mut all).unwrap();
    let mut pos = 0usize; let mut idx = 0usize;
    while pos + 4 <= all.len() {
        let n = u32::from_le_bytes([all[pos], all[pos+1], all[pos+2], all[pos+3]]) as usize;
        let data = all[pos+4..pos+4+n].to_vec(); pos += 4 + n; let path = idx.to_string(); idx += 1;
        if data.is_empty() { continue; }
        let sel = data[0] % 6;
        let text = match std::str::from_utf8(&data[1..]) { Ok(t) => t, Err(_) => continue };
        let out = match sel {
            0 => run::<AppSettings>(text),
            1 => run::<NotificationSettings>(text),
            2 => run::<StartupSettings>(text),
            3 => run::<FileSettings>(text),
            4 => run::<AuthPreferences>(text),
            _ => continue,
        };
        println!("{}\t{}", path, out.replace('\n', "\\n"));
    }
}
