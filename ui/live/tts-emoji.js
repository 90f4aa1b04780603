'use strict';
// Emoji read aloud: TikTok's bracketed emoji codes and common Unicode emoji become short Thai
// names for the voices. Publishes window.TVXLiveEmoji = {convertEmojisForTts, TIKTOK_EMOJI_TH,
// UNICODE_EMOJI_TH}. Rude or sexual emoji have no entry on purpose: like every unknown emoji,
// they are dropped from what is spoken.
(function () {
  if (window.TVXLiveEmoji) return;
  const MAX_EMOJI_NAMES_PER_MESSAGE = 6;

  const TIKTOK_EMOJI_TH = Object.freeze({
    smile: 'ยิ้ม', happy: 'มีความสุข', angry: 'โกรธ', cry: 'ร้องไห้', embarrassed: 'เขิน', surprised: 'ตกใจ', // i18n-ignore: spoken names
    wronged: 'น้อยใจ', shout: 'ตะโกน', flushed: 'หน้าแดง', yummy: 'อร่อย', complacent: 'ภูมิใจ', drool: 'น้ำลายไหล', // i18n-ignore: spoken names
    scream: 'กรี๊ด', weep: 'ร้องไห้หนักมาก', speechless: 'พูดไม่ออก', funnyface: 'หน้าตลก', laughwithtears: 'ขำน้ำตาไหล', // i18n-ignore: spoken names
    wicked: 'เจ้าเล่ห์', facewithrollingeyes: 'กลอกตา', sulk: 'งอน', thinking: 'คิดหนัก', lovely: 'น่ารัก', greedy: 'อยากได้', // i18n-ignore: spoken names
    wow: 'ว้าว', joyful: 'ดีใจ', hehe: 'อิอิ', slap: 'ตบ', tears: 'น้ำตาไหล', stun: 'มึน', cute: 'น่ารัก', blink: 'ขยิบตา', // i18n-ignore: spoken names
    disdain: 'ดูถูก', astonish: 'อึ้ง', rage: 'โมโห', cool: 'เท่', excited: 'ตื่นเต้น', proud: 'ภูมิใจ', smileface: 'หน้ายิ้ม', // i18n-ignore: spoken names
    evil: 'ปีศาจ', angel: 'นางฟ้า', laugh: 'หัวเราะ', pride: 'ภูมิใจ', nap: 'ง่วงนอน', loveface: 'หน้าหลงรัก', // i18n-ignore: spoken names
    awkward: 'อึดอัด', shock: 'ช็อก', funny: 'ตลก', kiss: 'จุ๊บ', heart: 'หัวใจ', rose: 'กุหลาบ', // i18n-ignore: spoken names
  });

  // Keyed without skin tones and without U+FE0F (joined sequences keep their U+200D).
  const UNICODE_EMOJI_TH = Object.freeze({
    // faces and laughter (124)
    '😀': 'หน้ายิ้ม', '😃': 'ยิ้มกว้าง', '😄': 'ยิ้มตาหยี', '😁': 'ยิ้มแฉ่ง', '😆': 'หัวเราะ', // i18n-ignore: spoken names
    '😅': 'ยิ้มเหงื่อตก', '🤣': 'ขำกลิ้ง', '😂': 'ขำน้ำตาไหล', '🙂': 'ยิ้มน้อยๆ', '🙃': 'หน้ากลับหัว', // i18n-ignore: spoken names
    '😉': 'ขยิบตา', '😊': 'ยิ้มเขิน', '😇': 'นางฟ้า', '🥰': 'หน้ามีความรัก', '😍': 'ตาเป็นรูปหัวใจ', // i18n-ignore: spoken names
    '🤩': 'ตาเป็นประกาย', '😘': 'ส่งจูบ', '😗': 'จุ๊บ', '☺': 'ยิ้มอาย', '😚': 'จุ๊บหลับตา', '😙': 'จุ๊บยิ้ม', // i18n-ignore: spoken names
    '🥲': 'ยิ้มทั้งน้ำตา', '😋': 'อร่อย', '😛': 'แลบลิ้น', '😜': 'แลบลิ้นขยิบตา', '🤪': 'หน้าบ้าบอ', // i18n-ignore: spoken names
    '😝': 'แลบลิ้นหลับตา', '🤑': 'ตาเป็นเงิน', '🤗': 'กอด', '🤭': 'ปิดปากขำ', '🫢': 'ปิดปากตกใจ', // i18n-ignore: spoken names
    '🫣': 'แอบมอง', '🤫': 'จุ๊ๆ', '🤔': 'คิด', '🫡': 'ตะเบ๊ะ', '🤐': 'รูดซิปปาก', '🤨': 'สงสัย', // i18n-ignore: spoken names
    '😐': 'หน้านิ่ง', '😑': 'หน้าเฉย', '😶': 'ไม่มีปาก', '🫥': 'หน้าจาง', '😏': 'ยิ้มเยาะ', '😒': 'เบื่อ', // i18n-ignore: spoken names
    '🙄': 'กลอกตา', '😬': 'ยิงฟัน', '🤥': 'โกหก', '😌': 'โล่งใจ', '😔': 'เศร้าซึม', '😪': 'ง่วง', // i18n-ignore: spoken names
    '🤤': 'น้ำลายไหล', '😴': 'หลับ', '😷': 'ใส่หน้ากาก', '🤒': 'ไม่สบาย', '🤕': 'บาดเจ็บ', '🤢': 'คลื่นไส้', // i18n-ignore: spoken names
    '🤮': 'อาเจียน', '🤧': 'จาม', '🥵': 'ร้อน', '🥶': 'หนาว', '🥴': 'มึนงง', '😵': 'เวียนหัว', // i18n-ignore: spoken names
    '🤯': 'หัวระเบิด', '🤠': 'คาวบอย', '🥳': 'ปาร์ตี้', '🥸': 'ปลอมตัว', '😎': 'เท่', '🤓': 'เนิร์ด', // i18n-ignore: spoken names
    '🧐': 'พินิจ', '😕': 'งง', '🫤': 'ปากเบี้ยว', '😟': 'กังวล', '🙁': 'เสียใจนิดๆ', '☹': 'เสียใจ', // i18n-ignore: spoken names
    '😮': 'อ้าปาก', '😯': 'ตกใจเงียบ', '😲': 'ประหลาดใจ', '😳': 'หน้าแดง', '🥺': 'ตาอ้อน', '🥹': 'กลั้นน้ำตา', // i18n-ignore: spoken names
    '😦': 'อ้าปากค้าง', '😧': 'เจ็บปวด', '😨': 'กลัว', '😰': 'กังวลเหงื่อตก', '😥': 'ผิดหวัง', // i18n-ignore: spoken names
    '😢': 'ร้องไห้', '😭': 'ร้องไห้หนักมาก', '😱': 'กรี๊ด', '😖': 'อึดอัด', '😣': 'อดทน', '😞': 'ผิดหวังมาก', // i18n-ignore: spoken names
    '😓': 'เหงื่อตก', '😩': 'เหนื่อยล้า', '😫': 'หมดแรง', '🥱': 'หาว', '😤': 'ฮึดฮัด', '😡': 'โกรธจัด', // i18n-ignore: spoken names
    '😠': 'โกรธ', '🤬': 'ด่า', '😈': 'ปีศาจยิ้ม', '👿': 'ปีศาจโกรธ', '💀': 'หัวกะโหลก', '☠': 'กะโหลกไขว้', // i18n-ignore: spoken names
    '💩': 'อึ', '🤡': 'ตัวตลก', '👹': 'ยักษ์', '👺': 'เทงกุ', '👻': 'ผี', '👽': 'มนุษย์ต่างดาว', // i18n-ignore: spoken names
    '👾': 'สัตว์ประหลาด', '🤖': 'หุ่นยนต์', '😺': 'แมวยิ้ม', '😸': 'แมวยิ้มตาหยี', '😹': 'แมวขำน้ำตาไหล', // i18n-ignore: spoken names
    '😻': 'แมวตาหัวใจ', '😼': 'แมวยิ้มเยาะ', '😽': 'แมวจุ๊บ', '🙀': 'แมวตกใจ', '😿': 'แมวร้องไห้', // i18n-ignore: spoken names
    '😾': 'แมวงอน', '🙈': 'ลิงปิดตา', '🙉': 'ลิงปิดหู', '🙊': 'ลิงปิดปาก', '🫠': 'ละลาย', '🫨': 'สั่น', // i18n-ignore: spoken names
    // hearts and love (29)
    '❤': 'หัวใจ', '🩷': 'หัวใจสีชมพู', '🧡': 'หัวใจสีส้ม', '💛': 'หัวใจสีเหลือง', '💚': 'หัวใจสีเขียว', // i18n-ignore: spoken names
    '💙': 'หัวใจสีน้ำเงิน', '🩵': 'หัวใจสีฟ้า', '💜': 'หัวใจสีม่วง', '🤎': 'หัวใจสีน้ำตาล', '🖤': 'หัวใจสีดำ', // i18n-ignore: spoken names
    '🩶': 'หัวใจสีเทา', '🤍': 'หัวใจสีขาว', '💔': 'อกหัก', '❤\u200D🔥': 'หัวใจลุกเป็นไฟ', // i18n-ignore: spoken names
    '❤\u200D🩹': 'หัวใจที่กำลังหาย', '❣': 'หัวใจอัศเจรีย์', '💕': 'สองหัวใจ', '💞': 'หัวใจหมุน', // i18n-ignore: spoken names
    '💓': 'หัวใจเต้น', '💗': 'หัวใจโต', '💖': 'หัวใจวิบวับ', '💘': 'หัวใจปักศร', '💝': 'หัวใจผูกโบว์', // i18n-ignore: spoken names
    '💟': 'หัวใจประดับ', '💌': 'จดหมายรัก', '💋': 'รอยจูบ', '🫶': 'มือทำหัวใจ', '💑': 'คู่รัก', // i18n-ignore: spoken names
    '💏': 'จูบกัน', // i18n-ignore: spoken names
    // hands and gestures (67)
    '👍': 'ยกนิ้วโป้ง', '👎': 'คว่ำนิ้ว', '👏': 'ปรบมือ', '🙌': 'ชูสองมือ', '👐': 'แบมือ', '🤲': 'ประนมมือ', // i18n-ignore: spoken names
    '🙏': 'ไหว้', '🤝': 'จับมือ', '👋': 'โบกมือ', '🤚': 'ยกมือ', '✋': 'ชูมือ', '🖐': 'กางนิ้ว', // i18n-ignore: spoken names
    '🖖': 'สวัสดีแบบวัลแคน', '👌': 'โอเค', '🤌': 'นิ้วจีบ', '🤏': 'นิดเดียว', '✌': 'ชูสองนิ้ว', // i18n-ignore: spoken names
    '🤞': 'ไขว้นิ้ว', '🫰': 'มินิฮาร์ท', '🤟': 'รักนะ', '🤘': 'ร็อก', '🤙': 'โทรหานะ', '👈': 'ชี้ซ้าย', // i18n-ignore: spoken names
    '👉': 'ชี้ขวา', '👆': 'ชี้ขึ้น', '👇': 'ชี้ลง', '☝': 'ชี้นิ้วขึ้น', '🫵': 'ชี้มาที่คุณ', '✊': 'กำปั้น', // i18n-ignore: spoken names
    '👊': 'ต่อย', '🤛': 'กำปั้นซ้าย', '🤜': 'กำปั้นขวา', '💪': 'กล้ามแขน', '🦾': 'แขนกล', '✍': 'เขียน', // i18n-ignore: spoken names
    '💅': 'ทาเล็บ', '🤳': 'เซลฟี่', '🫂': 'กอดกัน', '👀': 'ตาสองข้าง', '👁': 'ตา', '👄': 'ปาก', // i18n-ignore: spoken names
    '🫦': 'กัดปาก', '🙋': 'ยกมือถาม', '🙇': 'โค้ง', '🤦': 'เอามือกุมหน้า', '🤷': 'ยักไหล่', '💃': 'เต้น', // i18n-ignore: spoken names
    '🕺': 'เต้นรำ', '👶': 'เด็กทารก', '🧒': 'เด็ก', '👦': 'เด็กผู้ชาย', '👧': 'เด็กผู้หญิง', '🧑': 'คน', // i18n-ignore: spoken names
    '👨': 'ผู้ชาย', '👩': 'ผู้หญิง', '🧓': 'ผู้สูงวัย', '👴': 'คุณตา', '👵': 'คุณยาย', '👸': 'เจ้าหญิง', // i18n-ignore: spoken names
    '🤴': 'เจ้าชาย', '🏃': 'วิ่ง', '🚶': 'เดิน', '🧎': 'คุกเข่า', '👑': 'มงกุฎ', '💁': 'ยื่นมือ', // i18n-ignore: spoken names
    '🙆': 'ทำท่าโอเค', '🙅': 'ทำท่าห้าม', // i18n-ignore: spoken names
    // symbols and effects (72)
    '🔥': 'ไฟ', '✨': 'วิบวับ', '⭐': 'ดาว', '🌟': 'ดาวส่องแสง', '💫': 'ดาววิ้ง', '⚡': 'สายฟ้า', '💥': 'ระเบิด', // i18n-ignore: spoken names
    '💯': 'ร้อยคะแนน', '💢': 'โกรธจี๊ด', '💦': 'หยดน้ำ', '💨': 'ลมพัด', '💤': 'ฝันดี', '💬': 'ข้อความ', // i18n-ignore: spoken names
    '💭': 'คิดในใจ', '🎉': 'ปาร์ตี้', '🎊': 'ลูกปาร์ตี้', '🎁': 'ของขวัญ', '🎈': 'ลูกโป่ง', // i18n-ignore: spoken names
    '🏆': 'ถ้วยรางวัล', '🥇': 'เหรียญทอง', '🥈': 'เหรียญเงิน', '🥉': 'เหรียญทองแดง', '🏅': 'เหรียญรางวัล', // i18n-ignore: spoken names
    '🎯': 'เป้า', '🎮': 'เล่นเกม', '🎵': 'เสียงเพลง', '🎶': 'โน้ตเพลง', '🎤': 'ไมค์', '🎧': 'หูฟัง', // i18n-ignore: spoken names
    '📢': 'ประกาศ', '📣': 'โทรโข่ง', '🔔': 'กระดิ่ง', '💰': 'ถุงเงิน', '💵': 'ธนบัตร', '💸': 'เงินบิน', // i18n-ignore: spoken names
    '💎': 'เพชร', '🪙': 'เหรียญ', '📱': 'มือถือ', '💻': 'คอมพิวเตอร์', '📸': 'ถ่ายรูป', '🎥': 'กล้องวิดีโอ', // i18n-ignore: spoken names
    '📌': 'หมุด', '✅': 'ถูกต้อง', '✔': 'ถูก', '☑': 'ติ๊กถูก', '❌': 'ผิด', '❎': 'กากบาท', '⭕': 'วงกลม', // i18n-ignore: spoken names
    '❓': 'คำถาม', '❔': 'คำถาม', '❗': 'ตกใจ', '❕': 'ตกใจ', '‼': 'ตกใจมาก', '⁉': 'ตกใจสงสัย', '⚠': 'ระวัง', // i18n-ignore: spoken names
    '🚫': 'ห้าม', '⛔': 'ห้ามเข้า', '🆗': 'โอเค', '🆕': 'ใหม่', '🆒': 'คูล', '🔴': 'วงกลมสีแดง', // i18n-ignore: spoken names
    '🟢': 'วงกลมสีเขียว', '🔵': 'วงกลมสีน้ำเงิน', '🟡': 'วงกลมสีเหลือง', '⚫': 'วงกลมสีดำ', '⚪': 'วงกลมสีขาว', // i18n-ignore: spoken names
    '➕': 'บวก', '➖': 'ลบ', '♾': 'ไม่สิ้นสุด', '🔝': 'สุดยอด', '🆘': 'ช่วยด้วย', '🔞': 'ห้ามเด็ก', // i18n-ignore: spoken names
    // animals (54)
    '🐶': 'หมา', '🐕': 'หมา', '🐱': 'แมว', '🐈': 'แมว', '🐭': 'หนู', '🐹': 'แฮมสเตอร์', '🐰': 'กระต่าย', // i18n-ignore: spoken names
    '🐇': 'กระต่าย', '🦊': 'จิ้งจอก', '🐻': 'หมี', '🐼': 'แพนด้า', '🐨': 'โคอาลา', '🐯': 'เสือ', // i18n-ignore: spoken names
    '🦁': 'สิงโต', '🐮': 'วัว', '🐷': 'หมู', '🐸': 'กบ', '🐵': 'ลิง', '🐒': 'ลิง', '🐔': 'ไก่', // i18n-ignore: spoken names
    '🐧': 'เพนกวิน', '🐦': 'นก', '🐤': 'ลูกเจี๊ยบ', '🦆': 'เป็ด', '🦅': 'นกอินทรี', '🦉': 'นกฮูก', // i18n-ignore: spoken names
    '🦇': 'ค้างคาว', '🐺': 'หมาป่า', '🐴': 'ม้า', '🦄': 'ยูนิคอร์น', '🐝': 'ผึ้ง', '🦋': 'ผีเสื้อ', // i18n-ignore: spoken names
    '🐌': 'หอยทาก', '🐞': 'เต่าทอง', '🐢': 'เต่า', '🐍': 'งู', '🦖': 'ไดโนเสาร์', '🦕': 'ไดโนเสาร์คอยาว', // i18n-ignore: spoken names
    '🐙': 'ปลาหมึก', '🦀': 'ปู', '🦐': 'กุ้ง', '🐠': 'ปลาเขตร้อน', '🐟': 'ปลา', '🐬': 'โลมา', '🐳': 'ปลาวาฬ', // i18n-ignore: spoken names
    '🦈': 'ฉลาม', '🐊': 'จระเข้', '🐘': 'ช้าง', '🦒': 'ยีราฟ', '🐐': 'แพะ', '🐑': 'แกะ', '🦌': 'กวาง', // i18n-ignore: spoken names
    '🐓': 'ไก่ตัวผู้', '🦩': 'ฟลามิงโก', // i18n-ignore: spoken names
    // food and drink (42)
    '🍕': 'พิซซ่า', '🍔': 'แฮมเบอร์เกอร์', '🍟': 'เฟรนช์ฟราย', '🌭': 'ฮอทดอก', '🍜': 'ราเมน', '🍚': 'ข้าว', // i18n-ignore: spoken names
    '🍣': 'ซูชิ', '🍗': 'น่องไก่', '🍖': 'เนื้อติดกระดูก', '🥩': 'สเต๊ก', '🍳': 'ไข่ดาว', '🍰': 'เค้ก', // i18n-ignore: spoken names
    '🎂': 'เค้กวันเกิด', '🍩': 'โดนัท', '🍪': 'คุกกี้', '🍫': 'ช็อกโกแลต', '🍬': 'ลูกอม', '🍭': 'อมยิ้ม', // i18n-ignore: spoken names
    '🍦': 'ไอศกรีม', '🍨': 'ไอศกรีมถ้วย', '🍎': 'แอปเปิ้ล', '🍌': 'กล้วย', '🍉': 'แตงโม', // i18n-ignore: spoken names
    '🍓': 'สตรอว์เบอร์รี่', '🍇': 'องุ่น', '🍊': 'ส้ม', '🍋': 'มะนาว', '🥭': 'มะม่วง', '🍍': 'สับปะรด', // i18n-ignore: spoken names
    '🥥': 'มะพร้าว', '🍿': 'ป๊อปคอร์น', '☕': 'กาแฟ', '🍵': 'ชาเขียว', '🧋': 'ชานมไข่มุก', '🥤': 'น้ำหวาน', // i18n-ignore: spoken names
    '🍺': 'เบียร์', '🍻': 'ชนแก้วเบียร์', '🥂': 'ชนแก้ว', '🍷': 'ไวน์', '🧃': 'น้ำผลไม้', '🥛': 'นม', // i18n-ignore: spoken names
    '🌶': 'พริก', // i18n-ignore: spoken names
    // nature and weather (30)
    '🌹': 'กุหลาบ', '🌸': 'ดอกซากุระ', '🌺': 'ดอกชบา', '🌻': 'ดอกทานตะวัน', '🌷': 'ดอกทิวลิป', // i18n-ignore: spoken names
    '💐': 'ช่อดอกไม้', '🌼': 'ดอกไม้', '🍀': 'ใบโคลเวอร์', '🌈': 'สายรุ้ง', '☀': 'แดด', // i18n-ignore: spoken names
    '🌞': 'พระอาทิตย์ยิ้ม', '🌙': 'พระจันทร์เสี้ยว', '🌚': 'พระจันทร์มืด', '🌝': 'พระจันทร์ยิ้ม', '☁': 'เมฆ', // i18n-ignore: spoken names
    '🌧': 'ฝนตก', '⛈': 'พายุ', '❄': 'หิมะ', '⛄': 'ตุ๊กตาหิมะ', '🌊': 'คลื่น', '🌍': 'โลก', '🌏': 'โลก', // i18n-ignore: spoken names
    '🌎': 'โลก', '🌴': 'ต้นมะพร้าว', '🍁': 'ใบเมเปิ้ล', '🍂': 'ใบไม้ร่วง', '🌱': 'ต้นกล้า', // i18n-ignore: spoken names
    '🌵': 'กระบองเพชร', '🎄': 'ต้นคริสต์มาส', '🎃': 'ฟักทอง', // i18n-ignore: spoken names
    // other common ones (25)
    '🚀': 'จรวด', '🚗': 'รถยนต์', '🏍': 'มอเตอร์ไซค์', '✈': 'เครื่องบิน', '🏠': 'บ้าน', '⏰': 'นาฬิกาปลุก', // i18n-ignore: spoken names
    '⌛': 'นาฬิกาทราย', '🎀': 'โบว์', '🧸': 'ตุ๊กตาหมี', '💍': 'แหวน', '🔑': 'กุญแจ', '💡': 'หลอดไฟ', // i18n-ignore: spoken names
    '📈': 'กราฟขึ้น', '📉': 'กราฟลง', '🧧': 'อั่งเปา', '🪄': 'ไม้กายสิทธิ์', '🔮': 'ลูกแก้ววิเศษ', // i18n-ignore: spoken names
    '🧿': 'เครื่องราง', '⚽': 'ฟุตบอล', '🏀': 'บาสเกตบอล', '🥊': 'มวย', '🎲': 'ลูกเต๋า', '🃏': 'ไพ่', // i18n-ignore: spoken names
    '🎰': 'สล็อต', '🇹🇭': 'ธงชาติไทย', // i18n-ignore: spoken names
  });

  const PICTO = /[\p{Extended_Pictographic}\p{Regional_Indicator}]/u;
  const TONES_AND_VS16 = /[\u{1F3FB}-\u{1F3FF}\uFE0F]/gu;
  const CODE = /\[([A-Za-z]{2,24})\]/g;
  // Made on the first message read: building it loads the locale's break data, which the
  // launcher's start does not need.
  let segmenter;
  const clusters = (s) => {
    if (segmenter === undefined) { try { segmenter = new Intl.Segmenter('th', { granularity: 'grapheme' }); } catch (_) { segmenter = null; } }
    return segmenter ? Array.from(segmenter.segment(s), (x) => x.segment) : Array.from(s);
  };

  function nameOf(cluster) {
    const key = cluster.replace(TONES_AND_VS16, '');
    if (Object.prototype.hasOwnProperty.call(UNICODE_EMOJI_TH, key)) return UNICODE_EMOJI_TH[key];
    const cps = Array.from(key);
    if (cps.length > 1 && Object.prototype.hasOwnProperty.call(UNICODE_EMOJI_TH, cps[0])) return UNICODE_EMOJI_TH[cps[0]];
    return null;
  }

  // A row of the same emoji is read once, at most six names a message, unknown emoji vanish;
  // with names off every emoji vanishes and unknown bracket codes stay as typed.
  function convertEmojisForTts(text, readNames) {
    if (text == null || text === '') return '';
    const names = readNames !== false;
    let s = String(text);
    let last = null;
    let count = 0;
    const emit = (name) => {
      if (!names || !name || name === last || count >= MAX_EMOJI_NAMES_PER_MESSAGE) return ' ';
      last = name;
      count++;
      return ' ' + name + ' ';
    };
    let prevEnd = 0;
    s = s.replace(CODE, (m, code, off, whole) => {
      if (/\S/.test(whole.slice(prevEnd, off))) last = null;
      prevEnd = off + m.length;
      const key = code.toLowerCase();
      if (Object.prototype.hasOwnProperty.call(TIKTOK_EMOJI_TH, key)) return emit(TIKTOK_EMOJI_TH[key]);
      return names ? emit(key) : m;
    });
    last = null;
    if (PICTO.test(s)) {
      let out = '';
      for (const c of clusters(s)) {
        if (PICTO.test(c)) { out += emit(nameOf(c)); continue; }
        if (/\S/.test(c)) last = null;
        out += c;
      }
      s = out;
    }
    return s.replace(TONES_AND_VS16, '').replace(/\s+/g, ' ').trim();
  }

  window.TVXLiveEmoji = Object.freeze({ convertEmojisForTts, TIKTOK_EMOJI_TH, UNICODE_EMOJI_TH, MAX_EMOJI_NAMES_PER_MESSAGE });
})();
