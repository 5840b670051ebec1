type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = (-2);
  G1: Boolean;
  G2: Char;
  G3: TDyn;
  G4: TArr;
  G5: Double;
  G6: Integer;
  G7: string;
begin
  try
    if G1 then
      begin
        G2 := #0;
        begin
          try
            Inc(G2, (G6 + 2147483647));
            Print((24 xor (-1099511627776)));
            G4 := G4;
          finally
            G7 := G7 + #8364 + IntToStr(G6) + IntToStr((Pos((#65535 + G2), G7) div G6)) + G7;
            G7 := G7;
          end;
          Print(((G0 mod (-33)) mod (G6 - (-1))));
        end;
      end;
    raise ERangeError.Create(Copy(G7, G6, G6));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
