type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = 'v';
  G1: Variant = 'v';
  G2: Integer;
  G3: Int64;
  G4: Variant = (-3);
  G5: Char;
  G6: Boolean;
  G7: string;
  C8: Integer;
  C10: Integer;
begin
  try
    G7 := G7 + G7 + G7[4];
    begin
      begin
        C8 := 1;
        while (C8 > 0) do
        begin
          Dec(C8);
          Print(#0);
          Print(G6);
          try
            G7 := Copy(G7, (2147483647 or 1), G2);
            G1 := (G7 + Copy(G7, G2, (3 * 7)));
            Print(Int64(3));
          except
            on E9: Exception do
              Print(((E9.ClassName + ': ') + E9.Message));
          end;
        end;
      end;
      G3 := (G2 shr 47);
      begin
        C10 := 4;
        repeat
          Dec(C10);
          begin
            G5 := G5;
            G0 := (G1 + G1);
          end;
          Print(#65535);
        until (C10 <= 0) or G6;
      end;
    end;
    case Ord(G5) of
      (-3), (-2):
        Print(('''' + G7[(((G2 and 255) and 3) + 1)]));
      2..3, 4:
        Print(#255);
      10, 11:
        if (False or G6) then
          try
            Print(False);
          except
            Dec(G3);
            Print(((G7 + G7) >= 'ab'));
          end
        else
          begin
            raise Exception.Create(#220'n'#239'c'#246'de '#8364);
            Print(G7);
          end;
    else
      Print(G7);
      Print(((G4 div G2) - Length(#220'n'#239'c'#246'de '#8364)));
    end;
    G6 := False;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
