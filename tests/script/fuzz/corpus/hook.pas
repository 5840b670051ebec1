procedure H(var MsgId: Integer; var Msg: string; var Valid: Boolean);
begin try Msg := Copy(Msg, 2, 3); except on E: Exception do Print(E.Message); end; end;